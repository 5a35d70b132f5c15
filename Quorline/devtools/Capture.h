#pragma once
// Turning windows and views into PNG images for the rendering modes. Nothing
// is put on screen: widgets are rendered into images. Main thread only.
#include <QByteArray>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>

class QImage;
class QPainter;
class QWidget;

namespace Capture {

// The whole window at scale 2 inside its rounded outline (the window's own
// "cornerRadius" property, else 10 points), optionally with a drop shadow in
// a 60-point margin and a hairline border. `under` paints inside the outline
// before the window (it gets the window's rectangle in image points);
// without it the outline is filled with the window background colour. None
// when the widget is not a laid-out window of finite size.
using Underlay = std::function<void(QPainter&, const QRectF&)>;
std::optional<QByteArray> windowShot(QWidget* window, bool shadow, const Underlay& under = {});

// Renders the view's bounds into the image, with every visible scroll pocket
// of its subtree (widgets whose class name ends with "ScrollPocket") hidden
// for the capture and shown again afterwards.
void cacheDisplayWithoutPockets(QWidget* view, QImage& into);

// The view at its own scale into folder/name.png; pockets hidden when asked.
bool write(QWidget* view, const QString& folder, const QString& name, bool pockets);
// The view, laid out first, into folder/name (the name carries ".png").
bool png(QWidget* view, const QString& folder, const QString& name);
// A window's content into folder/name.png, or the whole window with a shadow.
bool shot(QWidget* window, const QString& folder, const QString& name, bool shadow);

// Writes data to a path, replacing a file there; false on any error.
bool writeFile(const QString& path, const QByteArray& data);
// PNG data of an image; none when encoding fails.
std::optional<QByteArray> encodePNG(const QImage& image);

}  // namespace Capture
