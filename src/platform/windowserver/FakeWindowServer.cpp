/*
 * Builds test window-list entries in the shape that onScreenWindowList() entries take, so a test
 * can fill windowList without writing out the nested bounds map.
 */
#include "platform/windowserver/FakeWindowServer.h"

namespace platform {

QVariantMap FakeWindowServer::entry(const QVariant& name, qreal x, qreal y, const QVariant& number) {
    // Every entry gets a fixed 100 by 100 size; only the position is chosen by the caller.
    QVariantMap e{{windowinfo::bounds, QVariantMap{{windowinfo::x, x},
                                                   {windowinfo::y, y},
                                                   {windowinfo::width, 100.0},
                                                   {windowinfo::height, 100.0}}}};
    if (name.isValid()) e.insert(windowinfo::name, name);
    if (number.isValid()) e.insert(windowinfo::number, number);
    return e;
}

} // namespace platform
