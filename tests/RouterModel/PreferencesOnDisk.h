// What a preferences file holds on the disk, read past every preferences object of the test's process
// (which share what they store in memory and write it out later).
#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <filesystem>
#include <optional>
#include <string>

namespace preferencestest {

// The bytes stored under `key` in the file as it is on the disk now; none when it holds none.
inline std::optional<std::string> bytesOnDisk(const std::filesystem::path& file, const char* key) {
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonValue value = QJsonDocument::fromJson(in.readAll()).object().value(QString::fromUtf8(key));
    if (!value.toObject().value("data").isString())
        return std::nullopt;
    return QByteArray::fromBase64(value.toObject().value("data").toString().toLatin1()).toStdString();
}

} // namespace preferencestest
