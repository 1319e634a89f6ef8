// Cost of the editor's painting and of its timer: a full repaint at 2400 x 800 with the
// background cached, a rebuild of that cache, and one second of timer ticks while idle.

#include "StateKeys.h"
#include "TapeEchoEditor.h"
#include "TapeEchoProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
struct EditorAt
{
    explicit EditorAt (int width)
    {
        processor.parameters.state.setProperty (StateKeys::editorWidth, width, nullptr);
        editor = std::make_unique<TapeEchoEditor> (processor);
        editor->stopTimer(); // ticks only where a benchmark runs them
    }

    TapeEchoProcessor processor;
    std::unique_ptr<TapeEchoEditor> editor;
};

// Everything the window shows, as a paint of the whole window does it: the cached panel,
// the mode display and every control over it.
void fullRepaintWarm (benchmark::State& state)
{
    EditorAt e ((int) state.range (0));
    juce::Image target (juce::Image::RGB, e.editor->getWidth(), e.editor->getHeight(), true);
    {
        juce::Graphics g (target);
        e.editor->paintEntireComponent (g, true);
    }
    const int rebuilds = e.editor->getBackgroundRebuildCount();

    for (auto _ : state)
    {
        juce::Graphics g (target);
        e.editor->paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }

    if (e.editor->getBackgroundRebuildCount() != rebuilds)
        state.SkipWithError ("the background cache was rebuilt while warm");
}
BENCHMARK (fullRepaintWarm)->Arg (2400)->Arg (1200)->Unit (benchmark::kMillisecond);

// Drawing the static panel into a new cache image, as after a resize.
void backgroundCacheRebuild (benchmark::State& state)
{
    EditorAt e ((int) state.range (0));

    for (auto _ : state)
    {
        juce::Image cache (juce::Image::RGB, e.editor->getWidth(), e.editor->getHeight(), true, juce::NativeImageType());
        juce::Graphics g (cache);
        e.editor->paintBackground (g);
        benchmark::DoNotOptimize (cache);
    }
}
BENCHMARK (backgroundCacheRebuild)->Arg (2400)->Arg (1200)->Unit (benchmark::kMillisecond);

// One second of an idle editor's timer: 30 ticks with nothing changed.
void idleTimerPerSecond (benchmark::State& state)
{
    EditorAt e (1200);
    e.editor->timerCallback();

    for (auto _ : state)
        for (int tick = 0; tick < 30; ++tick)
            e.editor->timerCallback();
}
BENCHMARK (idleTimerPerSecond)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
