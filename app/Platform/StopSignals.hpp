#pragma once

#include <QObject>

class QSocketNotifier;

namespace qg {

// SIGTERM, SIGINT and SIGHUP as a Qt signal on the main thread: the handler only
// writes the signal's number into a pipe, which the event loop reads. A signal the
// process was started ignoring stays ignored. One object per process; its destructor
// gives the signals it handled their default handling back.
class StopSignals : public QObject {
    Q_OBJECT
  public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;
    // False when the pipe or a handler could not be set up (the signals end the process as before).
    bool installed() const { return installed_; }

  Q_SIGNALS:
    // `signal` arrived; `repeated` when one had already.
    void requested(int signal, bool repeated);

  private:
    void readPipe();

    bool installed_ = false;
    int count_ = 0;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace qg
