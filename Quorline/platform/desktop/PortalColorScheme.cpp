#include "platform/desktop/PortalColorScheme.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>

namespace {

const char* kService = "org.freedesktop.portal.Desktop";
const char* kPath = "/org/freedesktop/portal/desktop";
const char* kInterface = "org.freedesktop.portal.Settings";
const char* kNamespace = "org.freedesktop.appearance";
const char* kKey = "color-scheme";
constexpr int kTimeoutMs = 300;

// 0 no preference, 1 prefer dark, 2 prefer light.
std::optional<bool> fromScheme(uint value) {
    if (value == 1) return true;
    if (value == 2) return false;
    return std::nullopt;
}

// The portal wraps the value in one or two variants, depending on its version.
std::optional<uint> unwrap(QVariant v) {
    for (int depth = 0; depth < 3; ++depth) {
        if (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>()) {
            v = qvariant_cast<QDBusVariant>(v).variant();
            continue;
        }
        if (v.userType() == qMetaTypeId<QDBusArgument>()) {
            const QDBusArgument arg = qvariant_cast<QDBusArgument>(v);
            if (arg.currentType() != QDBusArgument::VariantType) return std::nullopt;
            QDBusVariant inner;
            arg >> inner;
            v = inner.variant();
            continue;
        }
        break;
    }
    bool ok = false;
    const uint value = v.toUInt(&ok);
    if (!ok) return std::nullopt;
    return value;
}

class Watcher : public QObject {
    Q_OBJECT
public:
    std::function<void()> changed;
public slots:
    void settingChanged(const QString& ns, const QString& key, const QDBusVariant&) {
        if (ns == QLatin1String(kNamespace) && key == QLatin1String(kKey) && changed) changed();
    }
};

}  // namespace

namespace PortalColorScheme {

std::optional<bool> read() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << QString::fromLatin1(kNamespace) << QString::fromLatin1(kKey);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    const auto scheme = unwrap(reply.arguments().first());
    if (!scheme) return std::nullopt;
    return fromScheme(*scheme);
}

void watch(std::function<void()> changed) {
    static Watcher* watcher = nullptr;
    if (watcher) return;
    watcher = new Watcher;
    watcher->changed = std::move(changed);
    QDBusConnection::sessionBus().connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), watcher,
                                          SLOT(settingChanged(QString, QString, QDBusVariant)));
}

}  // namespace PortalColorScheme

#include "PortalColorScheme.moc"
