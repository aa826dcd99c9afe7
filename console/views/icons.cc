/*
 * Paints the images of the tree, the list and the command bars at run time instead of loading
 * artwork. Each image is a Look, which holds a shape, a fill colour, an optional corner mark and
 * optional text. Draw paints a Look on a 16-unit grid scaled to the pixmap's size. Make puts a
 * 16-pixel and a 32-pixel copy into one QIcon, so small and large views each get a drawn size.
 * States that form a pair differ in shape as well as colour, such as the green circle and the red
 * square of the list's rows.
 */
#include "console/views/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace orvi::console {
namespace {

// The outlines Draw knows; kCross is drawn as two thick strokes in the fill colour, not as a
// filled outline.
enum class Shape { kMonitor, kFolder, kPort, kServer, kCircle, kCross, kPlug, kBadge };

struct Look {
  Shape shape;
  QColor fill;
  // A default-constructed QColor is invalid, so a brace-initialised Look with {} here draws no
  // mark.
  QColor mark;  // a small state mark in the lower right corner; invalid: none
  // Empty means no text; one or two characters are drawn centred over the shape.
  QString glyph;
};

QPixmap Draw(const Look& look, int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // All coordinates below are in grid units; at size 32 the scale is 2, so the monitor's 13 by 9
  // screen covers 26 by 18 pixels.
  const qreal s = size / 16.0;
  p.scale(s, s);
  // Every shape gets a thin dark outline and is filled with the Look's fill colour, unless a case
  // below changes pen or brush.
  p.setPen(QPen(QColor(40, 40, 40), 1.0));
  p.setBrush(look.fill);
  switch (look.shape) {
    case Shape::kMonitor:
      p.drawRect(QRectF(1.5, 2.5, 13, 9));
      p.drawRect(QRectF(5.5, 12.5, 5, 2));
      break;
    case Shape::kFolder: {
      QPainterPath path;
      path.moveTo(1.5, 4.5);
      path.lineTo(6, 4.5);
      path.lineTo(7.5, 3);
      path.lineTo(14.5, 3);
      path.lineTo(14.5, 13.5);
      path.lineTo(1.5, 13.5);
      path.closeSubpath();
      p.drawPath(path);
      break;
    }
    case Shape::kPort:
      p.drawRoundedRect(QRectF(1.5, 4.5, 13, 7), 2, 2);
      // The body is drawn first with the fill brush; the brush then turns black for the four pin
      // dots, spaced 2.7 units apart from x = 4.
      p.setBrush(Qt::black);
      for (int i = 0; i < 4; ++i) p.drawEllipse(QPointF(4 + i * 2.7, 8), 0.7, 0.7);
      break;
    case Shape::kServer:
      p.drawRect(QRectF(3.5, 1.5, 9, 13));
      p.drawLine(QPointF(5, 5), QPointF(11, 5));
      p.drawLine(QPointF(5, 8), QPointF(11, 8));
      break;
    case Shape::kCircle:
      p.drawEllipse(QRectF(2, 2, 12, 12));
      break;
    case Shape::kCross:
      // The outline pen is replaced by a 3-unit pen in the fill colour, so the cross has no dark
      // edge.
      p.setPen(QPen(look.fill, 3));
      p.drawLine(QPointF(3, 3), QPointF(13, 13));
      p.drawLine(QPointF(13, 3), QPointF(3, 13));
      break;
    case Shape::kPlug:
      p.drawRect(QRectF(2.5, 2.5, 11, 11));
      break;
    case Shape::kBadge:
      p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
      break;
  }
  if (look.mark.isValid()) {
    p.setPen(QPen(Qt::white, 0.8));
    p.setBrush(look.mark);
    // The mark is a 6.5-unit disc in the lower right corner with a white rim that separates it
    // from the shape under it.
    p.drawEllipse(QRectF(9, 9, 6.5, 6.5));
  }
  if (!look.glyph.isEmpty()) {
    QFont f = p.font();
    // Two-character text uses a 7-unit font and one character a 10-unit font; since the painter is
    // scaled, both double in the 32-pixel copy.
    f.setPixelSize(look.glyph.size() > 1 ? 7 : 10);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, look.glyph);
  }
  return pm;
}

QIcon Make(const Look& look) {
  QIcon icon;
  // Both sizes are drawn from the same Look, so the small and large images show the same shape and
  // colours.
  icon.addPixmap(Draw(look, 16));
  icon.addPixmap(Draw(look, 32));
  return icon;
}

const QColor kGrey(150, 150, 150);
const QColor kBlue(40, 90, 200);
const QColor kGreen(30, 160, 60);
const QColor kRed(210, 40, 40);
const QColor kYellow(230, 190, 60);
const QColor kPurple(130, 60, 170);

}  // namespace

QIcon TreeIcon(TreeImage image) {
  switch (image) {
    // A TreeImage value outside the enum gets a null icon.
    case TreeImage::kTopRoot: return Make({Shape::kMonitor, QColor(170, 200, 240), {}, {}});
    case TreeImage::kAgServers: return Make({Shape::kFolder, kYellow, {}, {}});
    case TreeImage::kVirtualPorts: return Make({Shape::kPort, QColor(200, 200, 120), {}, {}});
    // The IPX and IP folders share the yellow folder and differ only in their mark: purple for
    // IPX, blue for IP.
    case TreeImage::kIpxServers: return Make({Shape::kFolder, kYellow, kPurple, {}});
    case TreeImage::kIpServers: return Make({Shape::kFolder, kYellow, kBlue, {}});
    case TreeImage::kServerFound: return Make({Shape::kServer, kGrey, {}, {}});
    // The four server states share the grey server shape and differ by their mark: none, green,
    // red or blue.
    case TreeImage::kServerLoggedIn: return Make({Shape::kServer, kGrey, kGreen, {}});
    case TreeImage::kServerLoginFailed: return Make({Shape::kServer, kGrey, kRed, {}});
    case TreeImage::kServerNoLogin: return Make({Shape::kServer, kGrey, kBlue, {}});
  }
  return {};
}

QIcon ListIcon(ListImage image) {
  switch (image) {
    // Free or mapped is a green circle, busy or unmapped a red square, so the two differ without
    // colour.
    case ListImage::kFreeOrMapped: return Make({Shape::kCircle, kGreen, {}, {}});
    case ListImage::kBusyOrUnmapped: return Make({Shape::kPlug, kRed, {}, {}});
    case ListImage::kServer: return Make({Shape::kServer, kGrey, {}, {}});
    case ListImage::kAgServers: return Make({Shape::kFolder, kYellow, {}, {}});
    case ListImage::kVirtualPorts: return Make({Shape::kPort, QColor(200, 200, 120), {}, {}});
    case ListImage::kIpxServers: return Make({Shape::kFolder, kYellow, kPurple, {}});
    case ListImage::kIpServers: return Make({Shape::kFolder, kYellow, kBlue, {}});
    case ListImage::kNoDrop: return Make({Shape::kCross, kRed, {}, {}});
  }
  return {};
}

QIcon CommandIcon(Command command) {
  // Each command's image is a rounded badge in one colour with one or two letters on it.
  auto badge = [](QColor c, const char* glyph) { return Make({Shape::kBadge, c, {}, glyph}); };
  switch (command) {
    case Command::kSearch: return badge(kBlue, "S");
    case Command::kAddIpServer: return badge(kGreen, "+S");
    case Command::kDeleteIpServer: return badge(kRed, "-S");
    case Command::kLogin: return badge(kBlue, "L");
    case Command::kServerProperties: return badge(kGrey, "P");
    case Command::kAddNewPort: return badge(kGreen, "+P");
    case Command::kDeleteAllPorts: return badge(kRed, "xP");
    case Command::kDeletePort: return badge(kRed, "-P");
    case Command::kMapPort: return badge(kPurple, "M");
    case Command::kUnmapPort: return badge(kPurple, "U");
    case Command::kPortProperties: return badge(kGrey, "PP");
    case Command::kLargeIcons: return badge(kGrey, "LI");
    case Command::kSmallIcons: return badge(kGrey, "SI");
    case Command::kListStyle: return badge(kGrey, "Li");
    case Command::kDetails: return badge(kGrey, "D");
    case Command::kOneLevelUp: return badge(kYellow, "Up");
    case Command::kOnlyList: return badge(kGrey, "OL");
    case Command::kNormalView: return badge(kGrey, "N");
    case Command::kOnlyTree: return badge(kGrey, "OT");
    case Command::kAbout: return badge(kBlue, "?");
    case Command::kContextHelp: return badge(kBlue, "?>");
    case Command::kHomePage: return badge(kGreen, "H");
    // Commands without a badge, such as kExit and kRefresh, get a null icon and show no image.
    default: return {};
  }
}

}  // namespace orvi::console
