// A VST3 plug-in that breaks the audio thread's rules, for the audio-thread guard's own test:
// every process call takes a buffer from the heap, locks a mutex and waits on a condition
// variable. It passes its input through otherwise. Written on the VST3 interfaces alone (no
// JUCE, no SDK helper classes), so that it builds in seconds; one object is the component, the
// audio processor and the edit controller, which hosts accept.

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

using namespace Steinberg;

namespace guardprobe
{
// The factory lists this id and createInstance compares against it, so both must use the same
// constant.
const TUID probeClassId = INLINE_UID (0x6f9a3c21, 0x5d4e4b7a, 0x9c1f2e83, 0x47b0d615);

// A String128 holds 128 characters, so at most 127 are copied and the last place is left for the
// terminator. Characters are widened one by one, which suits plain ASCII names.
void copyName (Vst::String128 target, const char* name)
{
    int i = 0;
    for (; name[i] != 0 && i < 127; ++i)
        target[i] = (Vst::TChar) name[i];
    target[i] = 0;
}

// Lives by its reference count, which the three interfaces share: the object deletes itself when
// the last reference goes. Apart from process, its methods give fixed answers or check their
// arguments against one stereo bus each way and 32-bit samples.
class Probe final : public Vst::IComponent, public Vst::IAudioProcessor, public Vst::IEditController
{
public:
    // FUnknown
    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        // Each interface is a separate base with its own address, so the cast has to match the id
        // asked for. FUnknown and IPluginBase are reachable through more than one base; going
        // through IComponent settles which, and gives the same FUnknown pointer whichever
        // interface is asked.
        if (FUnknownPrivate::iidEqual (iid, FUnknown_iid) || FUnknownPrivate::iidEqual (iid, IPluginBase_iid)
            || FUnknownPrivate::iidEqual (iid, Vst::IComponent_iid))
            *object = static_cast<Vst::IComponent*> (this);
        else if (FUnknownPrivate::iidEqual (iid, Vst::IAudioProcessor_iid))
            *object = static_cast<Vst::IAudioProcessor*> (this);
        else if (FUnknownPrivate::iidEqual (iid, Vst::IEditController_iid))
            *object = static_cast<Vst::IEditController*> (this);
        else
        {
            *object = nullptr;
            return kNoInterface;
        }
        // The pointer handed out carries a reference that the caller must release. The refusal
        // above returns before this, so it adds none.
        addRef();
        return kResultOk;
    }

    uint32 PLUGIN_API addRef() override { return (uint32) ++references; }

    uint32 PLUGIN_API release() override
    {
        // The new count is kept in a local because the member is gone after delete.
        const int left = --references;
        if (left == 0)
            delete this;
        return (uint32) left;
    }

    // IPluginBase (shared by the component and the controller)
    tresult PLUGIN_API initialize (FUnknown*) override { return kResultOk; }
    tresult PLUGIN_API terminate() override { return kResultOk; }

    // IComponent
    tresult PLUGIN_API getControllerClassId (TUID) override { return kResultFalse; }
    tresult PLUGIN_API setIoMode (Vst::IoMode) override { return kResultOk; }

    // One audio bus in each direction and no event buses, so index 0 is the one index the bus
    // queries below accept.
    int32 PLUGIN_API getBusCount (Vst::MediaType type, Vst::BusDirection) override { return type == Vst::kAudio ? 1 : 0; }

    tresult PLUGIN_API getBusInfo (Vst::MediaType type, Vst::BusDirection direction, int32 index, Vst::BusInfo& bus) override
    {
        if (type != Vst::kAudio || index != 0)
            return kInvalidArgument;
        bus.mediaType = type;
        bus.direction = direction;
        bus.channelCount = 2;
        copyName (bus.name, direction == Vst::kInput ? "Input" : "Output");
        bus.busType = Vst::kMain;
        bus.flags = Vst::BusInfo::kDefaultActive;
        return kResultOk;
    }

    tresult PLUGIN_API getRoutingInfo (Vst::RoutingInfo&, Vst::RoutingInfo&) override { return kNotImplemented; }
    tresult PLUGIN_API activateBus (Vst::MediaType, Vst::BusDirection, int32, TBool) override { return kResultOk; }
    tresult PLUGIN_API setActive (TBool) override { return kResultOk; }
    tresult PLUGIN_API setState (IBStream*) override { return kResultOk; }
    tresult PLUGIN_API getState (IBStream*) override { return kResultOk; }

    // IAudioProcessor
    tresult PLUGIN_API setBusArrangements (Vst::SpeakerArrangement* inputs, int32 numIns, Vst::SpeakerArrangement* outputs,
                                           int32 numOuts) override
    {
        // The counts are tested first, so the arrays are not read when the host passes no buses.
        const bool stereo = numIns == 1 && numOuts == 1 && inputs[0] == Vst::SpeakerArr::kStereo
                            && outputs[0] == Vst::SpeakerArr::kStereo;
        return stereo ? kResultTrue : kResultFalse;
    }

    tresult PLUGIN_API getBusArrangement (Vst::BusDirection, int32 index, Vst::SpeakerArrangement& arrangement) override
    {
        if (index != 0)
            return kInvalidArgument;
        arrangement = Vst::SpeakerArr::kStereo;
        return kResultOk;
    }

    // The process method checks the sample size again, since it reads the 32-bit buffer pointers.
    tresult PLUGIN_API canProcessSampleSize (int32 size) override { return size == Vst::kSample32 ? kResultTrue : kResultFalse; }
    uint32 PLUGIN_API getLatencySamples() override { return 0; }
    tresult PLUGIN_API setupProcessing (Vst::ProcessSetup&) override { return kResultOk; }
    tresult PLUGIN_API setProcessing (TBool) override { return kResultOk; }
    uint32 PLUGIN_API getTailSamples() override { return 0; }

    // Everything the audio thread must not do, once a block.
    tresult PLUGIN_API process (Vst::ProcessData& data) override
    {
        // At least one float is asked for, because an empty vector need not touch the heap: 256
        // samples take 256 floats, 0 samples still take one.
        std::vector<float> scratch ((size_t) std::max (data.numSamples, 1));
        std::unique_lock<std::mutex> lock (mutex);
        // Nothing notifies this condition, so the wait normally ends by its timeout. It gives up
        // the mutex meanwhile and takes it again before returning; the lock then lasts to the end
        // of the call.
        wake.wait_for (lock, std::chrono::microseconds (1));

        // This return comes after the allocation, the lock and the wait, so a block without buses
        // goes through them too.
        if (data.numInputs < 1 || data.numOutputs < 1 || data.symbolicSampleSize != Vst::kSample32)
            return kResultOk;
        const auto& in = data.inputs[0];
        const auto& out = data.outputs[0];
        for (int32 ch = 0; ch < std::min (in.numChannels, out.numChannels); ++ch)
        {
            // The input is read completely before the output is written, so a host may pass the
            // same buffer for both.
            std::copy (in.channelBuffers32[ch], in.channelBuffers32[ch] + data.numSamples, scratch.begin());
            std::copy (scratch.begin(), scratch.begin() + data.numSamples, out.channelBuffers32[ch]);
        }
        return kResultOk;
    }

    // IEditController: no parameters, no editor.
    tresult PLUGIN_API setComponentState (IBStream*) override { return kResultOk; }
    int32 PLUGIN_API getParameterCount() override { return 0; }
    tresult PLUGIN_API getParameterInfo (int32, Vst::ParameterInfo&) override { return kInvalidArgument; }
    tresult PLUGIN_API getParamStringByValue (Vst::ParamID, Vst::ParamValue, Vst::String128) override { return kInvalidArgument; }
    tresult PLUGIN_API getParamValueByString (Vst::ParamID, Vst::TChar*, Vst::ParamValue&) override { return kInvalidArgument; }
    Vst::ParamValue PLUGIN_API normalizedParamToPlain (Vst::ParamID, Vst::ParamValue value) override { return value; }
    Vst::ParamValue PLUGIN_API plainParamToNormalized (Vst::ParamID, Vst::ParamValue value) override { return value; }
    Vst::ParamValue PLUGIN_API getParamNormalized (Vst::ParamID) override { return 0.0; }
    tresult PLUGIN_API setParamNormalized (Vst::ParamID, Vst::ParamValue) override { return kInvalidArgument; }
    tresult PLUGIN_API setComponentHandler (Vst::IComponentHandler*) override { return kResultOk; }
    IPlugView* PLUGIN_API createView (FIDString) override { return nullptr; }

private:
    // Private, so that release is the way to destroy a probe; one on the stack would not compile.
    ~Probe() = default;

    // Starts at 1 for the creator, a reference that createInstance gives back.
    std::atomic<int> references { 1 };
    std::mutex mutex;
    std::condition_variable wake;
};

// Hands out probes but is not counted itself: it is a static object, so addRef and release return
// a constant and queryInterface takes no reference.
class Factory final : public IPluginFactory
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (FUnknownPrivate::iidEqual (iid, FUnknown_iid) || FUnknownPrivate::iidEqual (iid, IPluginFactory_iid))
        {
            *object = this;
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }

    // One factory for the module's lifetime.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override
    {
        *info = PFactoryInfo ("ORVEL AUDIO", "", "", PFactoryInfo::kNoFlags);
        return kResultOk;
    }

    int32 PLUGIN_API countClasses() override { return 1; }

    tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override
    {
        if (index != 0)
            return kInvalidArgument;
        *info = PClassInfo (probeClassId, PClassInfo::kManyInstances, kVstAudioEffectClass, "Guard Probe");
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (FIDString classId, FIDString iid, void** object) override
    {
        *object = nullptr;
        // The result is already null here, so a refused class id leaves the caller no stale
        // pointer.
        if (! FUnknownPrivate::iidEqual (classId, probeClassId))
            return kInvalidArgument;
        auto* probe = new Probe();
        const auto result = probe->queryInterface (iid, object);
        // Gives up the creator's reference. On success the count has gone from 1 to 2 and returns
        // to 1, the host's own; for an unsupported interface it falls from 1 to 0, which deletes
        // the probe while the caller gets null and the error.
        probe->release();
        return result;
    }
};
} // namespace guardprobe

// C linkage keeps the names unmangled, since a host looks them up by name.
extern "C"
{
SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
    // Built on the first call; later calls return the same object.
    static guardprobe::Factory factory;
    return &factory;
}

// Linux hosts call this pair after loading a module and before unloading it. There is nothing to
// set up or tear down, so both just report success.
SMTG_EXPORT_SYMBOL bool ModuleEntry (void*) { return true; }
SMTG_EXPORT_SYMBOL bool ModuleExit() { return true; }
}
