#include "devtools/Capture.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <cmath>
#include <vector>

#include "platform/desktop/Appearance.h"
#include "platform/desktop/SystemColors.h"
#include "widgets/Paper.h"

namespace Capture {

namespace {

constexpr double kScale = 2.0;
constexpr double kShadowMargin = 60.0;
constexpr double kDefaultRadius = 10.0;

std::vector<QWidget*> hidePockets(QWidget* view) {
    std::vector<QWidget*> hidden;
    std::vector<QWidget*> walk{view};
    while (!walk.empty()) {
        QWidget* w = walk.back();
        walk.pop_back();
        if (!w->isHidden() && QString::fromLatin1(w->metaObject()->className()).endsWith(QLatin1String("ScrollPocket"))) {
            w->hide();
            hidden.push_back(w);
        }
        for (QObject* child : w->children())
            if (auto* cw = qobject_cast<QWidget*>(child)) walk.push_back(cw);
    }
    return hidden;
}

void layOut(QWidget* view) {
    view->ensurePolished();
    if (view->layout()) view->layout()->activate();
    for (QWidget* child : view->findChildren<QWidget*>())
        if (child->layout()) child->layout()->activate();
}

void render(QWidget* view, QImage& into) {
    QPainter painter(&into);
    view->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
}

QImage canvasFor(QSizeF points, double scale) {
    const QSize pixels(int(std::ceil(points.width() * scale)), int(std::ceil(points.height() * scale)));
    if (pixels.isEmpty()) return QImage();
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    return image;
}

}  // namespace

std::optional<QByteArray> encodePNG(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return std::nullopt;
    return data;
}

bool writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const bool ok = file.write(data) == data.size();
    file.close();
    return ok && file.error() == QFileDevice::NoError;
}

void cacheDisplayWithoutPockets(QWidget* view, QImage& into) {
    const std::vector<QWidget*> hidden = hidePockets(view);
    render(view, into);
    for (QWidget* w : hidden) w->show();
}

std::optional<QByteArray> windowShot(QWidget* window, bool shadow, const Underlay& under) {
    if (!window || !window->isWindow()) return std::nullopt;
    layOut(window);
    const double w = window->width(), h = window->height();
    if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0) return std::nullopt;
    const bool dark = Appearance::isDark(window);
    const QVariant reported = window->property("cornerRadius");
    const double radius = reported.canConvert<double>() && reported.isValid() ? reported.toDouble() : kDefaultRadius;
    const double m = shadow ? kShadowMargin : 0;

    QImage content = canvasFor(QSizeF(w, h), kScale);
    QImage canvas = canvasFor(QSizeF(w + 2 * m, h + 2 * m), kScale);
    if (content.isNull() || canvas.isNull()) return std::nullopt;
    cacheDisplayWithoutPockets(window, content);

    const QRectF frame(m, m, w, h);
    QPainterPath outline;
    outline.addRoundedRect(frame, radius, radius);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);

    // The window itself, clipped to its outline, on its underlay.
    QImage body = canvasFor(QSizeF(w + 2 * m, h + 2 * m), kScale);
    {
        QPainter b(&body);
        b.setRenderHint(QPainter::Antialiasing, true);
        b.setClipPath(outline);
        if (under) under(b, frame);
        else b.fillRect(frame, Paper::resolve(SystemColors::windowBackground(), dark));
        b.drawImage(frame, content);
    }

    if (shadow) {
        // Two shadows as blurred copies of the outline: a wide soft one 18
        // points down and a tight one 1 point down.
        auto drawShadow = [&](double dy, double blur, double alpha) {
            QImage mask = canvasFor(QSizeF(w + 2 * m, h + 2 * m), kScale);
            {
                QPainter s(&mask);
                s.setRenderHint(QPainter::Antialiasing, true);
                s.fillPath(outline.translated(0, dy), QColor(0, 0, 0, int(std::round(alpha * 255))));
            }
            // A box blur of the mask, three passes approximating a Gaussian.
            const int radiusPx = std::max(1, int(std::round(blur * kScale / 2.0 / 3.0)));
            QImage blurred = mask.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            for (int pass = 0; pass < 3; ++pass) {
                for (int axis = 0; axis < 2; ++axis) {
                    QImage out(blurred.size(), blurred.format());
                    out.setDevicePixelRatio(kScale);
                    const int W = blurred.width(), H = blurred.height();
                    const int lines = axis == 0 ? H : W, len = axis == 0 ? W : H;
                    for (int line = 0; line < lines; ++line) {
                        long acc = 0;
                        const int window = 2 * radiusPx + 1;
                        auto at = [&](int i) -> int {
                            i = std::clamp(i, 0, len - 1);
                            const QRgb px = axis == 0 ? blurred.pixel(i, line) : blurred.pixel(line, i);
                            return qAlpha(px);
                        };
                        for (int i = -radiusPx; i <= radiusPx; ++i) acc += at(i);
                        for (int i = 0; i < len; ++i) {
                            const int a = int(acc / window);
                            const QRgb v = qRgba(0, 0, 0, a);
                            if (axis == 0) out.setPixel(i, line, v);
                            else out.setPixel(line, i, v);
                            acc += at(i + radiusPx + 1) - at(i - radiusPx);
                        }
                    }
                    blurred = out;
                }
            }
            p.drawImage(QRectF(0, 0, w + 2 * m, h + 2 * m), blurred);
        };
        drawShadow(18, 44, dark ? 0.55 : 0.3);
        drawShadow(1, 3, dark ? 0.5 : 0.18);
    }
    p.drawImage(QRectF(0, 0, w + 2 * m, h + 2 * m), body);
    if (shadow) {
        QPainterPath hairline;
        hairline.addRoundedRect(frame.adjusted(0.25, 0.25, -0.25, -0.25), radius - 0.25, radius - 0.25);
        p.strokePath(hairline, QPen(dark ? QColor(255, 255, 255, 51) : QColor(0, 0, 0, 41), 0.5));
    }
    p.end();
    return encodePNG(canvas);
}

bool write(QWidget* view, const QString& folder, const QString& name, bool pockets) {
    if (!view) return false;
    QImage image = canvasFor(view->size(), view->devicePixelRatioF());
    if (image.isNull()) return false;
    if (pockets) cacheDisplayWithoutPockets(view, image);
    else render(view, image);
    const auto data = encodePNG(image);
    return data && writeFile(folder + "/" + name + ".png", *data);
}

bool png(QWidget* view, const QString& folder, const QString& name) {
    if (!view) return false;
    layOut(view);
    QImage image = canvasFor(view->size(), view->devicePixelRatioF());
    if (image.isNull()) return false;
    render(view, image);
    const auto data = encodePNG(image);
    return data && writeFile(folder + "/" + name, *data);
}

bool shot(QWidget* window, const QString& folder, const QString& name, bool shadow) {
    if (!window) return false;
    const QString path = folder + "/" + name + ".png";
    if (shadow) {
        const auto data = windowShot(window, true);
        return data && writeFile(path, *data);
    }
    layOut(window);
    QImage image = canvasFor(window->size(), window->devicePixelRatioF());
    if (image.isNull()) return false;
    cacheDisplayWithoutPockets(window, image);
    const auto data = encodePNG(image);
    return data && writeFile(path, *data);
}

}  // namespace Capture
