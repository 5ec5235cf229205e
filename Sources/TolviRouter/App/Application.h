// The program's two faces on the desktop. Regular: the main window is shown with a taskbar entry.
// Accessory: no window and no taskbar entry, while routing and the menu-bar item go on. The policy is
// the program's state; the delegate shows and hides the window with it.
#pragma once

#include <QObject>

class QWidget;

namespace shell {

enum class ActivationPolicy { regular, accessory };

class Application : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    ActivationPolicy activationPolicy() const { return policy_; }
    void setActivationPolicy(ActivationPolicy policy);
    // Brings the program's frontmost visible window forward and gives it the keyboard, even when
    // another program is active (as far as the window manager lets a program do so).
    void activateIgnoringOtherApps();
    // How often the program was activated (tests).
    int activations() const { return activations_; }

signals:
    void activationPolicyChanged(ActivationPolicy policy);

private:
    ActivationPolicy policy_ = ActivationPolicy::regular;
    int activations_ = 0;
};

} // namespace shell
