// One app of the simulated Mac: its processes while it runs, and the two ways it is a client of the
// audio server. A playing app runs an I/O procedure of its own on its output device that plays its
// signal (the device leaves it out while a muting tap captures it); a recording app runs one on its input
// device that reads the input every cycle, measures it and can write it to a WAV file, so a test hears what
// the app hears.
//
// Threads: the host's process model changes an app under its control lock; the I/O procedures run in
// the devices' cycles and touch only the objects they were given.
#pragma once

#include "AppConfig.h"
#include "IODevice.h"
#include "LevelMeter.h"
#include "ProcessObject.h"
#include "WavWriter.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace host {

class App {
public:
    // Throws std::runtime_error when the signal's file cannot be read.
    explicit App(AppConfig config);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    const AppConfig& config() const { return config_; }
    const std::shared_ptr<const SignalGenerator>& signal() const { return signal_; }

    bool isRunning() const { return main_ != nullptr; }
    bool wantsToPlay() const { return playing_; }
    bool wantsToRecord() const { return recording_; }
    void setPlaying(bool playing) { playing_ = playing; }
    void setRecording(bool recording) { recording_ = recording; }

    const std::shared_ptr<ProcessObject>& mainProcess() const { return main_; }
    const std::map<std::string, std::shared_ptr<ProcessObject>>& helpers() const { return helpers_; }
    void setMainProcess(std::shared_ptr<ProcessObject> process) { main_ = std::move(process); }
    std::map<std::string, std::shared_ptr<ProcessObject>>& helpers() { return helpers_; }
    // The process whose output the app's sound is: the main process or the named helper; null when it
    // does not run.
    std::shared_ptr<ProcessObject> playingProcess() const;

    // The devices the app is a client of now (0: none).
    AudioObjectID playDevice() const { return play_.deviceID; }
    AudioObjectID recordDevice() const { return record_.deviceID; }
    // Moves the app's I/O procedure to `device` (null: none); starts it there. False when the device
    // refused to run (the app then is no client of it).
    bool bindPlay(std::shared_ptr<IODevice> device);
    bool bindRecord(std::shared_ptr<IODevice> device);
    // Stops both procedures for a while (the host switching clocks) and starts them again.
    void suspendIO();
    void resumeIO();
    std::size_t ioProcCount() const;
    std::size_t runningIOProcCount() const;

    // What the app heard since the previous reading, and in all.
    std::optional<Level> heardLevel();
    uint64_t framesHeard() const;
    void closeRecording();

private:
    struct Binding {
        std::shared_ptr<IODevice> device;
        AudioObjectID deviceID = 0;
        AudioDeviceIOProcID proc = nullptr;
        std::shared_ptr<ProcessObject> process; // kept alive while the procedure may run
        bool started = false;
    };
    // What the recording procedure works with; owned by the app, reached by the I/O thread.
    struct Hearing {
        std::unique_ptr<LevelMeter> meter;
        std::unique_ptr<WavWriter> wav;
        UInt32 channels = 0;
        std::atomic<uint64_t> frames{0};
    };

    static OSStatus playProc(AudioObjectID, const AudioTimeStamp*, const AudioBufferList*,
                             const AudioTimeStamp*, AudioBufferList* output, const AudioTimeStamp* outputTime,
                             void* clientData);
    static OSStatus recordProc(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* input,
                               const AudioTimeStamp*, AudioBufferList*, const AudioTimeStamp*,
                               void* clientData);

    bool bind(Binding& binding, std::shared_ptr<IODevice> device, AudioDeviceIOProc proc, void* clientData,
              std::shared_ptr<ProcessObject> process);
    static void unbind(Binding& binding);
    void prepareHearing(const IODevice& device);

    const AppConfig config_;
    const std::shared_ptr<const SignalGenerator> signal_;
    bool playing_;
    bool recording_;
    std::shared_ptr<ProcessObject> main_;
    std::map<std::string, std::shared_ptr<ProcessObject>> helpers_; // by suffix
    Binding play_;
    Binding record_;
    std::unique_ptr<Hearing> hearing_;
};

} // namespace host
