#pragma once

#include <QString>
#include <QWidget>

#include "transfer/wait_window.h"

class QFrame;
class QLabel;
class QProgressBar;
class QTimer;
class QToolButton;

// The wait window: a frameless, always-on-top strip centred on the screen, 652 × 55 as
// designed. Left the message panel with the message (14 pt) and the elapsed-time label; right
// the cancel panel with the "Отмена" link, a close picture and the hidden button btnClose whose
// click is the cancel action; at the bottom the progress bar pb1 (hidden at start). The user
// cannot close it; only its owner hides or destroys it. UI thread only.
class TFrmWait : public QWidget, public WaitWindow {
    Q_OBJECT
public:
    static constexpr int kDesignWidth = 652;
    static constexpr int kDesignHeight = 55;
    static constexpr int kMessageWidth = 560;
    static constexpr int kCancelWidth = 92;
    static constexpr int kMessagePointSize = 14;

    // With progress the bar starts at 0 and is shown, and so is the cancel panel.
    explicit TFrmWait(bool withProgress = false, QWidget* parent = nullptr);
    ~TFrmWait() override;  // its link label leaves the label groups

    // --- WaitWindow ---
    bool IsVisible() const override;
    std::string Caption() const override;
    void SetCaption(const std::string& text) override;
    void ResetElapsed() override;
    void FitWidth() override;
    void CenterAndShow() override;
    void Hide() override;
    void Repaint() override;
    bool IsProgressVisible() const override;
    void SetProgressVisible(bool visible) override;
    int Position() const override { return position_; }
    int Min() const override { return min_; }
    int Max() const override { return max_; }
    void SetPosition(int v) override;
    void SetMin(int v) override;
    void SetMax(int v) override;
    void SetCancelVisible(bool visible) override;
    void SetCancelAction(std::function<void()> action) override;

    // The text drawn on the progress bar (records read, the total, the time left); "" shows
    // none.
    void SetProgressText(const std::string& text) override;

    bool IsCancelVisible() const;
    void SetProgressText(const QString& text);  // the same, from a Qt string
    QString ProgressText() const;

    // The elapsed time as shown, "hh:mm:ss" from "00:00:00".
    QString ElapsedText() const;
    // One tick of the timer: the elapsed time advances by the timer's interval.
    void Tick();
    QTimer* ElapsedTimer() const { return timer_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void ShowElapsed();
    void SyncBar();
    // The width that shows the whole message (at most the screen's).
    int FittedWidth() const;

    QFrame* panelMessage_;
    QLabel* lblMessage_;
    QLabel* lblElapsed_;
    QFrame* panelCancel_;
    QLabel* imgClose_;
    QLabel* lblCancel_;
    QToolButton* btnClose_;
    QProgressBar* pb1_;
    QTimer* timer_;
    std::function<void()> cancel_;
    int64_t elapsedMs_ = 0;
    int position_ = 0;
    int min_ = 0;
    int max_ = 100;
};

// What the desktop program installs with SetWaitWindowFactory before the control system is
// first obtained: real wait windows while a QApplication exists (the core's headless window
// otherwise).
WaitWindowFactory MakeWaitWindowFactory();
void InstallWaitWindowFactory();
