/*
 * Carries out the app's commands on offscreen pages and hands their pictures back. Input is cut
 * into lines, and each one is applied to the view its id names or opens a new one. Pictures go the
 * other way: a window's swap signal leads to a grab, a copy into the view's shared memory and a
 * line announcing it. The waiting flag ties both directions together: the announcement sets it and
 * an ack from the input clears it.
 */
#include "ui/twin/twin_host.h"

#include "model/json_parse.h"
#include "support/unique_fd.h"
#include "ui/twin/twin_helper.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQuickItem>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace nuvro::ui {

// Members are destroyed in reverse order, so the view's hold on the page ends before the window
// goes, which in turn deletes root as its child.
struct TwinHost::View {
    int id = 0;
    QQuickWindow window;
    QQuickItem* root = nullptr;
    std::shared_ptr<WebEnginePage> page;
    std::unique_ptr<SharedFrame> frame;
    bool waiting = false;  // a frame is out and not yet taken
    bool pending = false;  // a newer one was drawn meanwhile
    bool grabbing = false;
};

// Reading must not block: readInput loops until nothing is left, and a blocking read there would
// stall the event loop.
TwinHost::TwinHost(int input, int output)
    : input_(input), output_(output), notifier_(input, QSocketNotifier::Read) {
    ::fcntl(input_, F_SETFL, ::fcntl(input_, F_GETFL) | O_NONBLOCK);
    connect(&notifier_, &QSocketNotifier::activated, this, &TwinHost::readInput);
}

TwinHost::~TwinHost() {
    views_.clear();
}

void TwinHost::readInput() {
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(input_, chunk, sizeof chunk);
        if (n > 0) {
            buffer_.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            // At the end of input the descriptor stays readable, so the notifier would keep firing
            // until the loop quits.
            notifier_.setEnabled(false);
            QCoreApplication::quit();  // the app is done with us
            return;
        }
        break;
    }
    std::size_t start = 0;
    // Two whole lines of 8 characters and a partial third put the newlines at 8 and 17, so start
    // ends at 18 and the erase keeps just the partial line for the next read. A line that is no
    // JSON object is skipped.
    for (std::size_t end; (end = buffer_.find('\n', start)) != std::string::npos; start = end + 1) {
        if (const auto message =
                model::parseJSON(std::string_view(buffer_).substr(start, end - start));
            message && message->is_object()) {
            handle(*message);
        }
    }
    buffer_.erase(0, start);
    if (buffer_.size() > TwinHelper::kMaxLineBytes) {
        QCoreApplication::quit();  // not the app speaking
    }
}

void TwinHost::handle(const nlohmann::json& message) {
    // A missing id reads as 0, which open refuses, so it matches no view.
    const int id = message.value("id", 0);
    const std::string op = message.value("op", "");
    if (op == "open") {
        open(id, message);
        return;
    }
    const auto found = views_.find(id);
    if (found == views_.end()) {
        return;
    }
    View& view = *found->second;
    if (op == "close") {
        views_.erase(found);
    } else if (op == "run" && message.contains("script") && message["script"].is_string()) {
        view.page->run(message["script"].get<std::string>());
    } else if (op == "load" && message.contains("url") && message["url"].is_string()) {
        view.page->load(message["url"].get<std::string>());
    } else if (op == "shown") {
        const bool on = message.value("on", true);
        view.page->setShown(on);
        view.window.setVisible(on);
    } else if (op == "resize") {
        const int w = std::clamp(message.value("w", 1), 1, TwinHelper::kMaxSide);
        const int h = std::clamp(message.value("h", 1), 1, TwinHelper::kMaxSide);
        view.window.resize(w, h);
        view.root->setSize(QSizeF(w, h));
    } else if (op == "ack") {
        view.waiting = false;
        // However many swaps came during the wait, they lead to one new grab.
        if (view.pending) {
            sendFrame(view);
        }
    } else if (op == "click") {
        const QPointF at(message.value("x", 0.0), message.value("y", 0.0));
        for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, at, view.window.mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(&view.window, &event);
        }
    }
}

void TwinHost::open(int id, const nlohmann::json& message) {
    // A repeated id or a missing field is dropped without a reply; the failures further down are
    // answered under the id.
    if (id <= 0 || views_.contains(id) || !message.contains("shm") || !message["shm"].is_string() ||
        !message.contains("url") || !message["url"].is_string()) {
        return;
    }
    const auto fail = [&](const std::string& why) { write({{"id", id}, {"failed", why}}); };
    const std::size_t capacity = message.value("capacity", std::size_t{0});
    if (capacity > SharedFrame::capacityFor(TwinHelper::kMaxSide)) {
        return fail("its frames were offered too much memory");
    }
    auto view = std::make_unique<View>();
    view->id = id;
    view->frame = SharedFrame::attach(message["shm"].get<std::string>(), capacity);
    if (!view->frame) {
        return fail("its helper could not map the frames' memory");
    }
    write({{"id", id}, {"mapped", true}});
    QQmlComponent component(&engine_);
    component.setData("import QtQuick\nItem {}\n",
                      QUrl(QStringLiteral("qrc:/nuvro/twin/Host.qml")));
    view->root = qobject_cast<QQuickItem*>(component.create());
    if (view->root == nullptr) {
        return fail("no item to hold its page");
    }
    // setParentItem only places the item in the scene; setParent gives the window ownership of
    // what create returned.
    view->root->setParentItem(view->window.contentItem());
    view->root->setParent(&view->window);
    view->window.setColor(Qt::transparent);
    const int w = std::clamp(message.value("w", 1), 1, TwinHelper::kMaxSide);
    const int h = std::clamp(message.value("h", 1), 1, TwinHelper::kMaxSide);
    view->window.resize(w, h);
    view->root->setSize(QSizeF(w, h));
    // The View keeps this heap address when its owner moves into views_, and the swap connection
    // ends with the window inside it, so the pointer stays valid for as long as it is used.
    View* raw = view.get();
    view->page = WebEnginePage::make(
        *view->root,
        [this, id](TwinPage&, std::string_view text) {
            // The app would drop a larger one unread.
            if (text.size() <= TwinHub::kMaxMessageBytes) {
                write({{"id", id}, {"message", std::string(text)}});
            }
        },
        [this, id](const std::string& why) {
            write({{"id", id}, {"failed", why}});
        });
    if (!view->page) {
        return;  // said through the failure line
    }
    connect(&view->window, &QQuickWindow::frameSwapped, this, [this, raw] { frameSwapped(*raw); });
    view->page->load(message["url"].get<std::string>());
    view->window.show();
    // Stored last, so an early return above destroys the half-built view and leaves the id free.
    views_[id] = std::move(view);
}

void TwinHost::frameSwapped(View& view) {
    if (view.grabbing) {
        return;
    }
    if (view.waiting) {
        view.pending = true;
        return;
    }
    sendFrame(view);
}

void TwinHost::sendFrame(View& view) {
    view.pending = false;
    view.grabbing = true;
    QImage image = view.window.grabWindow();
    view.grabbing = false;
    image = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // A 300 by 200 image has rows of 1200 bytes and needs 240000 in all, with row 2 starting at
    // byte 2400. Copying row by row keeps any padding between QImage's lines out of the shared
    // memory.
    const std::size_t rowBytes = static_cast<std::size_t>(image.width()) * 4;
    if (image.isNull() ||
        rowBytes * static_cast<std::size_t>(image.height()) > view.frame->capacity()) {
        return;
    }
    auto* into = static_cast<unsigned char*>(view.frame->data());
    for (int y = 0; y < image.height(); ++y) {
        std::memcpy(into + y * rowBytes, image.constScanLine(y), rowBytes);
    }
    // The pixels are in place before the line goes out, and from here until the ack they must not
    // be overwritten.
    view.waiting = true;
    write({{"id", view.id}, {"frame", {{"w", image.width()}, {"h", image.height()}}}});
}

void TwinHost::write(const nlohmann::json& message) {
    // The dump escapes line breaks inside strings, so one message stays one line. Bytes that are
    // not UTF-8 are replaced, where the default handler would throw.
    const std::string line =
        message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    support::writeAll(output_, line);
}

}  // namespace nuvro::ui
