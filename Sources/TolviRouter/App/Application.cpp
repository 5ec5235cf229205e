/*
 * Holds the program's activation policy, signalling only real changes, and brings one of the
 * program's windows forward on request.
 */
#include "Application.h"

#include <QApplication>
#include <QWidget>

namespace shell {

void Application::setActivationPolicy(ActivationPolicy policy) {
    if (policy_ == policy)
        return;
    policy_ = policy;
    emit activationPolicyChanged(policy);
}

void Application::activateIgnoringOtherApps() {
    ++activations_;
    QWidget* front = QApplication::activeWindow();
    // With no active window, the first visible top-level window that is neither a popup nor a
    // tooltip is used; the count above rises even when no window is found.
    if (front == nullptr) {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && !(window->windowFlags() & Qt::Popup) &&
                window->windowType() != Qt::ToolTip) {
                front = window;
                break;
            }
        }
    }
    if (front == nullptr)
        return;
    front->raise();
    front->activateWindow();
}

} // namespace shell
