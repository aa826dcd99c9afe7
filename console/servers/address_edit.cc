/*
 * Builds the four-field address editor: each field gets a value-capping validator, a hook that
 * moves on after a third typed digit, and this widget as its key filter for '.' and Backspace.
 * Fields() reads the texts back as numbers, and any text change is passed on as changed().
 */
#include "console/servers/address_edit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QValidator>

namespace orvi::console {
namespace {

// Up to three digits with a value up to `top`; empty is allowed while typing.
class OctetValidator : public QValidator {
 public:
  OctetValidator(int top, QObject* parent) : QValidator(parent), top_(top) {}

  // Empty is Intermediate so a field can be cleared while typing; for the first field, whose top
  // is 223, "223" is Acceptable and "224" Invalid.
  State validate(QString& input, int&) const override {
    if (input.isEmpty()) return Intermediate;
    if (input.size() > 3) return Invalid;
    for (const QChar c : input) {
      // isDigit also accepts non-ASCII digits; the code check keeps only '0' to '9'.
      if (!c.isDigit() || c.unicode() > '9') return Invalid;
    }
    return input.toInt() <= top_ ? Acceptable : Invalid;
  }

 private:
  int top_;
};

}  // namespace

AddressEdit::AddressEdit(const QString& name, QWidget* parent) : QWidget(parent) {
  setAccessibleName(name);
  setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  for (int i = 0; i < 4; ++i) {
    auto* edit = new QLineEdit;
    edit->setObjectName(QStringLiteral("octet%1").arg(i + 1));
    edit->setAccessibleName(QStringLiteral("%1 field %2").arg(name).arg(i + 1));
    edit->setMaxLength(3);
    edit->setAlignment(Qt::AlignCenter);
    edit->setValidator(new OctetValidator(i == 0 ? 223 : 255, edit));
    edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 8);
    edit->installEventFilter(this);
    // textEdited fires only for user edits, so setText never moves focus; selecting the next field
    // lets the next keystroke replace its text.
    connect(edit, &QLineEdit::textEdited, this, [this, i](const QString& text) {
      if (text.size() == 3 && i < 3) {
        fields_[i + 1]->setFocus();
        fields_[i + 1]->selectAll();
      }
    });
    connect(edit, &QLineEdit::textChanged, this, &AddressEdit::changed);
    fields_[i] = edit;
    layout->addWidget(edit);
    if (i < 3) layout->addWidget(new QLabel(QStringLiteral(".")));
  }
  layout->addStretch(1);
  setFocusProxy(fields_[0]);
}

AddressFields AddressEdit::Fields() const {
  AddressFields out;
  for (int i = 0; i < 4; ++i) {
    const QString text = fields_[i]->text();
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!text.isEmpty() && ok && value >= 0 && value <= 255) out[i] = static_cast<uint8_t>(value);
  }
  return out;
}

bool AddressEdit::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  for (int i = 0; i < 4; ++i) {
    if (watched != fields_[i]) continue;
    // '.' is swallowed in the first three fields and moves on only from a field that has text; in
    // the fourth field it reaches the edit, whose validator refuses it.
    if (key->key() == Qt::Key_Period && i < 3) {
      if (!fields_[i]->text().isEmpty()) {
        fields_[i + 1]->setFocus();
        fields_[i + 1]->selectAll();
      }
      return true;
    }
    if (key->key() == Qt::Key_Backspace && i > 0 && fields_[i]->text().isEmpty()) {
      fields_[i - 1]->setFocus();
      // end(false) puts the cursor after the last digit without a selection; consuming the key
      // keeps it from deleting a digit there too.
      fields_[i - 1]->end(false);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace orvi::console
