#pragma once

#include "app/model/app_model.h"
#include "model/usage.h"

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nuvro::app {

/// One reading of one window as the history keeps it.
struct HistoryPoint {
    model::Provider provider = model::Provider::claude;
    std::string window;           ///< "five", "week", or "scoped:<model name>"
    double observed = 0;          ///< when it was read, seconds since 1970
    double pct = 0;               ///< share used, percent, as reported (may exceed 100)
    std::optional<double> reset;  ///< when the window resets, seconds since 1970
    std::string source;           ///< "live", "claude-app", "codex-logs", "demo"

    bool operator==(const HistoryPoint&) const = default;
};

struct ProviderChart;

/// The History settings page (`App.history`): over the last 7 or 30 days, per shown provider,
/// the 5-hour and weekly windows drawn as charts, where they started again, which one binds now,
/// and a sentence that says it all for screen readers.
///
/// The readings come from a reader the app sets (`setReader`); without one the page is empty.
/// It runs on a worker of the page's own, never on the main thread; a newer request supersedes
/// the ones still waiting, and the answer of one overtaken while it ran is dropped.
///
/// Thread safety: main thread only. The reader is called on the page's worker, one call at a
/// time, so it must not touch the model or the views. The destructor waits for a running read.
class HistoryPage final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app")
    /// "7d" or "30d".
    Q_PROPERTY(QString span READ span WRITE setSpan NOTIFY spanChanged)
    /// [{value, label}] of the span picker.
    Q_PROPERTY(QVariantList spanOptions READ spanOptions CONSTANT)
    /// Per shown provider: {provider, title, summary, note, series: [{name, label, points: [{x,
    /// y}], path: [{x, y}], resets: [x], peak: {x, y, pctText, level} or null, binding,
    /// limits}]}: `points` are the readings drawn, `path` the line through them.
    Q_PROPERTY(QVariantList charts READ charts NOTIFY chartsChanged)
    /// The span's day lines: [{x, text}].
    Q_PROPERTY(QVariantList ticks READ ticks NOTIFY chartsChanged)
    /// No shown provider has a reading in the span (or no reader is set).
    Q_PROPERTY(bool empty READ empty NOTIFY chartsChanged)
    /// A read is on its way.
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)

public:
    /// The readings observed at or after `since` (seconds since 1970), in any order.
    using Reader = std::function<std::vector<HistoryPoint>(double since)>;

    explicit HistoryPage(AppModel& model, QObject* parent = nullptr);
    ~HistoryPage() override;

    /// Replaces the reader (none: the page is empty) and reads again while the page is open.
    void setReader(Reader reader);

    QString span() const;
    /// Unknown raw values are ignored. A change reads again.
    void setSpan(const QString& raw);
    static QVariantList spanOptions();
    QVariantList charts() const { return charts_; }
    QVariantList ticks() const { return ticks_; }
    bool empty() const { return empty_; }
    bool loading() const { return loading_; }

    /// The page shows: read now, and again after each publication of figures until `close`.
    Q_INVOKABLE void open();
    Q_INVOKABLE void close();
    /// The reading under the pointer: of `provider`'s `series` ("five" or "week") the drawn
    /// point nearest to `x` (0..1 over the span), then `by` points later (earlier when
    /// negative), kept within the series. {x, y, index, timeText, pctText, level, text}; null
    /// when the series has no point.
    Q_INVOKABLE QVariant pointAt(const QString& provider, const QString& series, double x,
                                 int by = 0) const;

signals:
    void spanChanged();
    void chartsChanged();
    void loadingChanged();

private:
    void request();
    void received(unsigned long long generation, std::vector<HistoryPoint> readings, double readAt);
    void rebuild();
    void setLoading(bool on);
    const ProviderChart* chartOf(const QString& provider) const;

    AppModel& model_;
    Reader reader_;
    int span_ = 0;  // index into kHistorySpans
    bool open_ = false;
    bool loading_ = false;
    bool empty_ = true;
    // The last answer and when it was asked for; what the charts are built from.
    std::vector<HistoryPoint> readings_;
    double readAt_ = 0;
    std::vector<ProviderChart> built_;
    QVariantList charts_;
    QVariantList ticks_;
    // The newest request; an answer to any other is dropped. Read by the worker to skip
    // requests overtaken before they started.
    std::atomic<unsigned long long> generation_{0};
    // One thread at most, made on the first read and let go when idle; last, so it is waited
    // for before anything a read could reach goes.
    QThreadPool worker_;
};

}  // namespace nuvro::app
