#pragma once

#include <QColor>
#include <QFrame>

class QLabel;

// A collapsible panel of the graph frame's column: a header with a caption and an
// expanded/collapsed picture over a content panel that holds one control. A click on the
// header, its caption or either picture toggles it; the header lights up under the mouse.
class TFrameDropDownPanel : public QFrame {
    Q_OBJECT
public:
    static constexpr int kGap = 15;
    static constexpr int kHeaderHeight = 25;
    static constexpr int kCollapsedHeight = 40;
    static constexpr int kChrome = 55;  // everything but the content when expanded
    static constexpr int kSideMargin = 8;

    explicit TFrameDropDownPanel(QWidget* parent = nullptr);

    void SetCaption(const QString& caption);
    QString Caption() const;
    // The control moves into the content panel and fills it; the panel is named after it.
    void Attach(QWidget* control);
    void Expand();
    void Collapse();
    void Toggle();
    bool Expanded() const { return expanded_; }
    int ContentHeight() const { return contentHeight_; }
    // The narrowest the panel may be with what it shows whole: its header, and its content
    // while it is expanded.
    int NeededWidth() const;
    void SetContentHeight(int height);

    QFrame* Header() const { return header_; }
    QLabel* CaptionLabel() const { return caption_; }
    QLabel* ExpandedPicture() const { return pictureExpanded_; }
    QLabel* CollapsedPicture() const { return pictureCollapsed_; }
    QFrame* ContentPanel() const { return content_; }
    // The caption no longer toggles the panel (its owner gives it another job).
    void SetCaptionToggles(bool toggles) { captionToggles_ = toggles; }

    QColor HoverColour() const { return hoverColour_; }
    QColor NormalColour() const { return normalColour_; }

signals:
    void CaptionMouseDown();
    // Expanded or collapsed: the width it needs may have changed.
    void ExpandedChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnHover(bool entered);
    void SetHeaderColour(const QColor& colour);

    QFrame* header_;
    QLabel* caption_;
    QLabel* pictureExpanded_;
    QLabel* pictureCollapsed_;
    QFrame* content_;
    QColor hoverColour_;
    QColor normalColour_;
    int contentHeight_ = 300;
    bool expanded_ = false;
    bool captionToggles_ = true;
};
