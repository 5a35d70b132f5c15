#include "platform/files/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <map>

#include "platform/files/AtomicFile.h"
#include "platform/files/Bundle.h"
#include "platform/files/Folders.h"

static QString suiteFile(const QString& name) {
    if (name.isEmpty()) return {};
    if (name.startsWith('/')) return QDir::cleanPath(name) + ".json";
    if (name.contains('/') || name == "." || name == "..") return {};
    const bool release = Bundle::identifier() == QLatin1String("com.quorline.app");
    return Folders::config() + (release ? "/quorline" : "/quorline-dev") + "/defaults/" + name + ".json";
}

static std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

static std::map<QString, std::shared_ptr<UserDefaults>>& registry() {
    static auto* r = new std::map<QString, std::shared_ptr<UserDefaults>>();
    return *r;
}

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    static std::shared_ptr<UserDefaults> s = suite(Bundle::identifier());
    return s;
}

std::shared_ptr<UserDefaults> UserDefaults::suite(const QString& name) {
    QString file = suiteFile(name);
    if (file.isEmpty()) return nullptr;
    std::lock_guard<std::mutex> lock(registryMutex());
    auto& r = registry();
    if (auto it = r.find(file); it != r.end()) return it->second;
    if (!Folders::makePath(QFileInfo(file).absolutePath(), 0700)) return nullptr;
    auto s = std::make_shared<UserDefaults>(file);
    r[file] = s;
    return s;
}

void UserDefaults::removeSuite(const QString& name) {
    QString file = suiteFile(name);
    if (file.isEmpty()) return;
    std::lock_guard<std::mutex> lock(registryMutex());
    registry().erase(file);
    QFile::remove(file);
}

UserDefaults::UserDefaults(QString filePath) : path_(std::move(filePath)) { reload(); }

void UserDefaults::reload() {
    QFile f(path_);
    nlohmann::json parsed = nlohmann::json::object();
    if (f.open(QIODevice::ReadOnly)) {
        QByteArray bytes = f.readAll();
        auto j = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
        if (j.is_object()) parsed = std::move(j);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    values_ = std::move(parsed);
}

std::optional<nlohmann::json> UserDefaults::value(const QString& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_.find(key.toStdString());
    if (it == values_.end()) return std::nullopt;
    return *it;
}

bool UserDefaults::contains(const QString& key) const { return value(key).has_value(); }

void UserDefaults::set(const QString& key, const nlohmann::json& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_[key.toStdString()] = value;
    persistLocked();
}

void UserDefaults::remove(const QString& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (values_.erase(key.toStdString()) > 0) persistLocked();
}

void UserDefaults::persistLocked() {
    std::string text = values_.dump(2);
    lastError_ = AtomicFile::write(path_, QByteArray::fromStdString(text), 0600);
}

QString UserDefaults::lastError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastError_;
}

QString UserDefaults::string(const QString& key, const QString& fallback) const {
    auto v = value(key);
    return v && v->is_string() ? QString::fromStdString(v->get<std::string>()) : fallback;
}

bool UserDefaults::boolean(const QString& key, bool fallback) const {
    auto v = value(key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

double UserDefaults::number(const QString& key, double fallback) const {
    auto v = value(key);
    return v && v->is_number() ? v->get<double>() : fallback;
}

long long UserDefaults::integer(const QString& key, long long fallback) const {
    auto v = value(key);
    if (v && v->is_number_integer()) return v->get<long long>();
    if (v && v->is_number_float()) return static_cast<long long>(v->get<double>());
    return fallback;
}
