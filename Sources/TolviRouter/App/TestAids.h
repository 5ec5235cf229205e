// The aids that the environment switches on when the program starts: the self-test
// (TOLVI_ROUTER_AUTOTEST=REPORT), pictures of every window 5 s after start (TOLVI_ROUTER_SNAPSHOT=FOLDER)
// and the widget report (TOLVI_ROUTER_WIDGETS=FILE). Main thread only.
#pragma once

#include <QObject>

namespace router {
class RouterModel;
}

namespace shell {

class TestAids : public QObject {
    Q_OBJECT

public:
    explicit TestAids(router::RouterModel& model, QObject* parent = nullptr);

    // Starts what the environment asks for; returns at once.
    void start();

private:
    router::RouterModel& model_;
};

} // namespace shell
