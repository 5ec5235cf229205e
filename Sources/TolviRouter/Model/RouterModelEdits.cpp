// The smaller edits the views make: each makes its engine call at once, does the model's own
// bookkeeping and asks for a save, so that every view that offers an edit makes it the same way.
#include "RouterModel.h"

#include "ToneInput.h"

namespace router {

// ---------------------------------------------------------------------------------------------------
// Sources

Uuid RouterModel::addAppSource(const std::string& bundleID, const std::string& name) {
    const Uuid id = engine_->addAppSource(bundleID, name, false);
    saveSoon();
    return id;
}

Uuid RouterModel::addTone() {
    const Uuid id =
        engine_->addTone(audiocore::ToneInput::kTestToneFrequency, audiocore::ToneInput::kTestToneLevelDB);
    saveSoon();
    return id;
}

void RouterModel::setSourceMuted(const Uuid& source, bool muted) {
    engine_->setMuted(source, muted);
    saveSoon();
}

void RouterModel::setSourceGain(const Uuid& source, double db) {
    engine_->setGain(source, db);
    saveSoon();
}

void RouterModel::setSourceChannels(const Uuid& source, const std::vector<int>& channels) {
    engine_->setSourceChannels(source, channels);
    saveSoon();
}

void RouterModel::removeSource(const Uuid& source) {
    engine_->removeSource(source);
    removeSourceColor(source); // its colour is free for the next source
    saveSoon();
}

// ---------------------------------------------------------------------------------------------------
// Outputs

Uuid RouterModel::addRecorder() {
    const Uuid id = engine_->addRecorder(std::string(recorderName));
    saveSoon();
    return id;
}

void RouterModel::setOutputMuted(const Uuid& output, bool muted) {
    engine_->setOutputMuted(output, muted);
    saveSoon();
}

void RouterModel::setOutputGain(const Uuid& output, double db) {
    engine_->setOutputGain(output, db);
    saveSoon();
}

void RouterModel::setOutputChannels(const Uuid& output, const std::vector<int>& channels) {
    engine_->setOutputChannels(output, channels);
    saveSoon();
}

void RouterModel::removeOutput(const Uuid& output) {
    engine_->removeOutput(output);
    removeOutputApps(output); // no app is fed through it any longer
    saveSoon();
}

// ---------------------------------------------------------------------------------------------------
// Cables

void RouterModel::disconnect(const Uuid& source, const Uuid& output) {
    engine_->disconnect(source, output);
    saveSoon();
}

void RouterModel::setConnected(const Uuid& source, const Uuid& output, bool connected) {
    if (connected)
        connect(source, output); // reports its own failure in the message, and saves
    else
        disconnect(source, output);
}

// ---------------------------------------------------------------------------------------------------
// Recording: a pause changes no patch, so neither asks for a save.

void RouterModel::pauseRecording(const Uuid& output) {
    engine_->pauseRecording(output);
}

void RouterModel::resumeRecording(const Uuid& output) {
    engine_->resumeRecording(output);
}

} // namespace router
