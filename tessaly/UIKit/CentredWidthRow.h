#pragma once

class QHBoxLayout;
class QWidget;

namespace tessaly {

// A row that lets `widget` grow to `maximumWidth` and centres it in any width beyond: equal
// stretches on both sides, the widget's own stretch far larger so it reaches its limit first.
QHBoxLayout *centredWidthRow(QWidget *widget, int maximumWidth);

} // namespace tessaly
