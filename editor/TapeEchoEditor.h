#pragma once

#include <JuceHeader.h>

#include "Fader.h"
#include "Knob.h"
#include "MenuLook.h"
#include "Meter.h"
#include "ModeTable.h"
#include "PanelLayout.h"
#include "Pill.h"
#include "PresetBox.h"
#include "ReferenceSize.h"
#include "TapeEchoProcessor.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

// The plug-in's window: the photographed panel with its knobs, faders, pills, padlock,
// meters, preset box and mode display, scaling as a whole in the proportions 3 : 1.
// It reads the processor only through its atomics and its message-thread operations, on a
// 33 ms timer, and repaints only what changed.
// Threads: message thread only (constructor, timer, mouse, menus, dialogs, destructor).
class TapeEchoEditor : public juce::AudioProcessorEditor,
                       public juce::Timer
{
public:
    explicit TapeEchoEditor (TapeEchoProcessor&);
    ~TapeEchoEditor() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    // Draws the static panel (artwork, lettering, captions); used to fill the background cache.
    void paintBackground (juce::Graphics&);

    // The painted mode display in the tape row, in editor coordinates.
    juce::Rectangle<int> modeDisplayArea() const;

    // A parameter's plain value (snapped to its range); 0 for an unknown ID.
    float getPlainValue (const juce::String& parameterId) const;

    // Sets a parameter to a plain value inside one change gesture, unless it is already there.
    void setParameterPlain (const juce::String& parameterId, int value);

    // Flips a switch parameter ("splice", "bypass") inside one change gesture.
    void flipParameter (const juce::String& parameterId);

    // The click rule of the head buttons (index 0, 1, 2) and the reverb button (3): moves to
    // the mode with that element added or dropped, or shows why there is none.
    void toggleModeElement (int index);

    void showModeMenu();
    void showWindowSizeMenu();

    // A context click on a control: the host's menu for its parameter, where the host offers
    // one (automation, MIDI learn and so on); nothing otherwise.
    void showHostMenu (const juce::String& parameterId);

    // The look of every pop-up menu of the editor, at the editor's scale.
    const teui::MenuLook& getMenuLook() const noexcept { return *menuLook; }
    bool isOverMakerLogo (juce::Point<int> position) const;

    // Preset browser.
    void stepPreset (int delta);
    void showPresetMenu();
    void handlePresetMenuResult (int itemId, const juce::Array<juce::File>& userFiles);
    void openSavePresetDialog();
    void openLoadPresetDialog();

    // The menus as they are shown (built fresh each time).
    juce::PopupMenu buildModeMenu() const;
    juce::PopupMenu buildWindowSizeMenu() const;
    juce::PopupMenu buildPresetMenu (const juce::Array<juce::File>& userFiles) const;

    // The file the save dialog suggests, and what a chosen file is saved as.
    juce::File suggestedPresetFile() const;
    void saveChosenPresetFile (const juce::File& chosen);
    void loadChosenPresetFile (const juce::File& chosen);

    // The refusal text of the mode display; empty while none is shown.
    const juce::String& getModeMessage() const noexcept { return message; }

    // The file dialog currently open, if any.
    juce::FileChooser* getFileChooser() const noexcept { return fileChooser.get(); }

    // Milliseconds on a steady clock; the timer, the refusal message and the meters use it.
    std::function<double()> clock { [] { return juce::Time::getMillisecondCounterHiRes(); } };

    // Opens a folder in the desktop's file manager ("Show Presets Folder").
    std::function<void (const juce::File&)> revealFolder { [] (const juce::File& folder) { folder.startAsProcess(); } };

    // The maker's web site behind the logo; empty: the logo is plain artwork.
    static const char* const makerWebAddress;

    static constexpr int timerIntervalMs = 33;
    static constexpr double messageDurationMs = 2800.0;
    static constexpr int minimumWidth = 600, maximumWidth = 2400, defaultWidth = (int) teui::referenceWidth;

    // What the mode display and the mode menu call each mode: its name in capitals.
    static const std::array<juce::String, ModeTable::numModes> modeDisplayNames;

    static constexpr const char* refusalNoHeadOrReverb = "KEEP A HEAD OR THE REVERB ON";
    static constexpr const char* refusalNeedsReverb = "HEADS 1+2, 1+3, ALL: ONLY WITH REVERB";

    TapeEchoProcessor& echoProcessor;

    // The controls, in declaration order (also the order they are added: later ones on top).
    teui::Knob rateNote, feedback, echo, reverb, bass, treble, wow, lowCut, highCut,
        input, output, mix, duck, release;
    teui::Fader echoPan, reverbPan;
    teui::Pill head1, head2, head3, reverbOn, sync, moveSplice, newTape, wornTape, oldTape,
        echoIn, wetOnly, power, slotA, slotB, copy, undo, redo, windowSize;
    teui::Lock mixLock;
    teui::Meter inputMeter, outputMeter;
    teui::PresetBox presetBox;

    // Every placed child, in the order of the layout table (and of the control table).
    std::array<juce::Component*, panel::controlCount> children() noexcept;

    std::array<teui::Knob*, 14> knobs() noexcept;
    std::array<teui::Pill*, 18> pills() noexcept;
    std::array<teui::Pill*, 3> headPills() noexcept { return { &head1, &head2, &head3 }; }
    std::array<teui::Pill*, 3> tapePills() noexcept { return { &newTape, &wornTape, &oldTape }; }

    // Scale of the panel: width / teui::referenceWidth.
    float getScale() const noexcept { return scale; }

    // How often the panel has been drawn into the background cache.
    int getBackgroundRebuildCount() const noexcept { return backgroundRebuilds; }

private:
    void attachRateOrNote (bool syncOn);
    void setDimmed (teui::Knob& knob, bool dimmed);
    void setDimmed (teui::Fader& fader, bool dimmed);
    void setLit (juce::Button& button, bool lit);
    void showMessage (const juce::String& text);
    void repaintModeDisplay();
    void updateMeters();
    void paintModeDisplay (juce::Graphics&);
    int currentMode() const; // "mode" as an index 0 ... 11

    // The rate/note knob's attachment (the timer switches it), then those the control table
    // asks for: the other knobs and the faders, and the sync, echo in and wet only buttons.
    std::unique_ptr<juce::SliderParameterAttachment> rateNoteAttachment;
    std::vector<std::unique_ptr<juce::SliderParameterAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<juce::ButtonParameterAttachment>> buttonAttachments;

    juce::TooltipWindow tooltipWindow { this, 700 };

    // Hands the children's mouse events to the editor's handlers. The editor's own events
    // reach those handlers directly; listening to itself as well would handle every click on
    // the panel twice (two mode menus from one click).
    struct ChildMouseEvents : juce::MouseListener
    {
        explicit ChildMouseEvents (TapeEchoEditor& e) : editor (e) {}
        void mouseMove (const juce::MouseEvent& e) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        TapeEchoEditor& editor;
    };
    ChildMouseEvents childMouseEvents { *this };

    // Shared with the menus' callbacks, so a menu left open outlives its editor safely.
    std::shared_ptr<teui::MenuLook> menuLook = std::make_shared<teui::MenuLook>();

    std::unique_ptr<juce::FileChooser> fileChooser;

    juce::Image makerLogo;

    float scale = 1.0f;
    bool constructing = false;
    juce::Image backgroundCache;
    float backgroundScale = 0.0f;
    int backgroundWidth = 0;
    int backgroundRebuilds = 0;

    int syncShown = -1;
    int modeShown = -1;
    float bpmShown = 0.0f;
    std::array<double, 3> headTimeShown { -1.0, -1.0, -1.0 };
    juce::String message;
    double messageUntil = 0.0;

    teui::MeterClock meterClock;
    teui::MeterBallistics inputBallistics, outputBallistics;
    teui::ClipHold clipHold;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TapeEchoEditor)
};
