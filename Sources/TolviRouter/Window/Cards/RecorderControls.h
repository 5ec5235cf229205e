// The controls at the foot of a recorder's card: the running time of the recording, the buttons that
// record, pause, resume and stop it, the folder recordings go to with a way to change it, and a way to
// show the last finished file. Everything follows the engine's report of the recorder; nothing here asks
// for a save (recording is not part of the stored patch, and the model stores the folder itself).
#pragma once

#include <MixOutputStatus.h>
#include <RecorderState.h>

#include <QString>
#include <QWidget>

#include <filesystem>

namespace router {

class Button;
class RouterModel;
struct DesktopServices;
class TabularLabel;
class TextLabel;

class RecorderControls : public QWidget {
    Q_OBJECT

public:
    // "Show file" asks `desktop`, which outlives the controls.
    RecorderControls(RouterModel& model, const DesktopServices& desktop, QWidget* parent = nullptr);

    void refresh(const audiocore::MixOutputStatus& output);

    // Whole seconds as hours (without leading zeros), minutes and seconds: 3725 s reads "1:02:05". A time
    // that is not a number or below zero reads "0:00:00".
    static QString clock(double seconds);
    // The folder's path with the user's home folder written as "~".
    static QString folderText(const std::filesystem::path& folder, const std::filesystem::path& home);

    TabularLabel* clockLabel() const { return clock_; }
    Button* recordButton() const { return record_; }
    Button* pauseButton() const { return pause_; }
    Button* resumeButton() const { return resume_; }
    Button* stopButton() const { return stop_; }
    TextLabel* folderLabel() const { return folder_; }
    Button* changeButton() const { return change_; }
    Button* showFileButton() const { return showFile_; }

private:
    RouterModel& model_;
    const DesktopServices& desktop_;
    audiocore::Uuid output_;
    TabularLabel* clock_;
    Button* record_;
    Button* pause_;
    Button* resume_;
    Button* stop_;
    TextLabel* folder_;
    Button* change_;
    Button* showFile_;
    std::filesystem::path shownFolder_;
};

} // namespace router
