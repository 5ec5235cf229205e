// Runs this executable's window tests at a device pixel ratio of 2, as on a sharp screen.
#include <QByteArray>
#include <QtGlobal>

namespace {

const bool scaled = [] {
    qputenv("QT_SCALE_FACTOR", QByteArray("2"));
    return true;
}();

} // namespace
