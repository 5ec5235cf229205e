/*
 * Reads three environment variables and starts an aid for each one that is set: the self-test and
 * the widget report as children of this object, and the window pictures by a delayed block on the
 * main queue.
 */
#include "TestAids.h"

#include "SelfTest.h"
#include "WidgetReport.h"
#include "WindowPictures.h"

#include <Dispatch/Dispatch.h>

#include <QPointer>
#include <QString>

#include <cstdlib>

namespace shell {

TestAids::TestAids(router::RouterModel& model, QObject* parent)
    : QObject(parent)
    , model_(model) {}

void TestAids::start() {
    if (const char* report = std::getenv("TOLVI_ROUTER_AUTOTEST"))
        (new SelfTest(model_, report, nullptr, nullptr, this))->schedule();
    if (const char* pictures = std::getenv("TOLVI_ROUTER_SNAPSHOT")) {
        QPointer<TestAids> self(this);
        const QString path = QString::fromLocal8Bit(pictures);
        // dispatch_time counts in nanoseconds, so 5'000'000'000 is 5 s; the QPointer skips the
        // pictures if this object is gone by then.
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 5'000'000'000), dispatch_get_main_queue(),
                       [self, path] {
                           if (self)
                               WindowPictures::save(path);
                       });
    }
    if (const char* widgets = std::getenv(WidgetReport::variable))
        (new WidgetReport(QString::fromLocal8Bit(widgets), this))->start();
}

} // namespace shell
