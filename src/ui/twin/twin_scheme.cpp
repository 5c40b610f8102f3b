/*
 * Answers a page's request for a URL with a file from a fixed resource root. The URL is cut down
 * to its last path component, which is looked up through the reader given at construction, and the
 * result is either the bytes with their headers or a failure. No state changes between requests.
 */
#include "ui/twin/twin_scheme.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QUrl>

namespace nuvro::ui {
namespace {

std::optional<std::string> readBuiltIn(const std::string& path) {
    const QString name = QString::fromUtf8(kTwinResourceRoot.data(),
                                           static_cast<qsizetype>(kTwinResourceRoot.size())) +
                         QString::fromStdString(path);
    // A folder (".." or "Web" itself) is no file.
    if (!QFileInfo(name).isFile()) {
        return std::nullopt;
    }
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    return bytes.toStdString();
}

}  // namespace

TwinScheme::TwinScheme() : read_(readBuiltIn) {}

TwinScheme::TwinScheme(ResourceReader read) : read_(std::move(read)) {}

// The path leaves out any query, so "/lib/app.js?v=2" gives "app.js", and "/lib/" gives "lib".
// Decoding comes before the split, so an encoded slash separates too. A bare "/" gives an empty
// name, which serve refuses.
std::string TwinScheme::lastPathComponent(std::string_view url) {
    const QUrl parsed(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())));
    QString path = parsed.path(QUrl::FullyDecoded);
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toStdString();
}

std::string TwinScheme::contentType(std::string_view extension) {
    if (extension == "html") {
        return "text/html; charset=utf-8";
    }
    if (extension == "js") {
        return "text/javascript; charset=utf-8";
    }
    if (extension == "wasm") {
        return "application/wasm";
    }
    if (extension == "css") {
        return "text/css";
    }
    return "application/octet-stream";
}

std::variant<TwinReply, TwinFailure> TwinScheme::serve(std::string_view url) const {
    const std::string file = lastPathComponent(url);
    if (file.empty() || file == "/") {
        return TwinFailure{};
    }
    // Folders in the URL play no part in the lookup, and a name present in both places is served
    // from the root.
    auto body = read_(file);
    if (!body) {
        body = read_("Web/" + file);
    }
    if (!body) {
        return TwinFailure{};
    }
    // The last dot counts: "app.min.js" gives "js". Without a dot the extension is empty and the
    // type falls back to plain bytes.
    const std::size_t dot = file.rfind('.');
    const std::string_view extension =
        dot == std::string::npos ? std::string_view() : std::string_view(file).substr(dot + 1);
    TwinReply reply;
    reply.contentType = contentType(extension);
    reply.headers = {{"Content-Type", reply.contentType},
                     {"Content-Length", std::to_string(body->size())},
                     // A reload asks again rather than reusing an old copy.
                     {"Cache-Control", "no-cache"}};
    reply.body = std::move(*body);
    return reply;
}

}  // namespace nuvro::ui
