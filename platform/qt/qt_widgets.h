// Small widgets the Qt view draws that Qt has no ready-made form of.
#pragma once

#include <QColor>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QString>
#include <QStringList>
#include <QValidator>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <type_traits>

// A lamp: a round light, lit in its colour or dark, with a caption beside it.
class led_widget : public QWidget {
public:
    explicit led_widget(QWidget *parent);
    void set_state(bool lit, QColor colour, const QString &caption);
    bool lit() const { return lit_; }
    // Unknown: neither lit nor dark, a hollow grey ring with a question mark.
    void set_unknown(bool unknown);
    bool unknown() const { return unknown_; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool lit_ = false;
    bool unknown_ = false;
    QColor colour_;
    QString caption_;
};

// A meter: an arc from the minimum to the maximum with a needle at the value and
// the value written below it.
class gauge_widget : public QWidget {
public:
    explicit gauge_widget(QWidget *parent);
    void set_state(double value, double min, double max, int precision);
    double value() const { return value_; }
    // Unknown: the scale without needle or share, and "----" for the value.
    void set_unknown(bool unknown);
    bool unknown() const { return unknown_; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool unknown_ = false;
    double value_ = 0, min_ = 0, max_ = 1;
    int precision_ = 2;
};

// A number as the operator typed it: plain decimal with the decimal point or the
// decimal comma, the box's prefix allowed (false: not one number).
bool typed_number(const QAbstractSpinBox &box, QString text, double &value);
// Does `text` (after the box's prefix) hold only characters a typed number may hold?
bool number_characters_only(const QAbstractSpinBox &box, QString text);

// Shows at a field why the operator's entry was refused (empty: nothing refused): a
// red frame, and the reason as a tooltip at once when it is new.
void show_refusal(QWidget &field, const QString &why);

// A number as the view shows it: `decimals` digits after the decimal point, and never
// a negative zero.
QString shown_number(double value, int decimals);

// What an input tells the view of the operator's typing: the text was changed (an edit
// in progress), the entry was committed (Enter, focus leaving after an edit, an arrow
// step) or cancelled (Escape). The view passes each to the model's operator path.
struct entry_hooks {
    std::function<void(const QString &text)> edited;
    std::function<void(const QString &text)> committed;
    std::function<void()> cancelled;
    // Enter pressed in a text input: the entry and the key in one (instead of committed).
    std::function<void(const QString &text)> entered;
};

// Numeric inputs. What the operator types is judged when it is entered (Enter, focus
// leaving after an edit, an arrow step) by the model, which refuses a text that is not
// one number or a number out of range and says why; keystrokes are refused only for
// characters no number holds, such as letters. The decimal comma is typed as a decimal
// point (parse_typed_decimal). A value the program writes outside [min, max] is shown
// as written: the box's own range widens to hold it.
// The box reports the operator's typing through its hooks; it never commits a value
// itself, so the model decides what an entry means.
template <typename Box, typename Value> class coercing_box : public Box {
public:
    explicit coercing_box(QWidget *parent) : Box(parent) {
        this->setKeyboardTracking(false);
        this->setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
        QObject::connect(this->lineEdit(), &QLineEdit::textEdited, this, [this](const QString &) {
            edited_ = true;
            if (hooks.edited)
                hooks.edited(this->cleanText());
        });
    }
    entry_hooks hooks;

    // The range of the operator's entries, and of arrow steps.
    void set_bounds(Value min, Value max) {
        min_ = min;
        max_ = max;
        this->setRange(min, max);
    }
    // Shows a value the program wrote, inside the bounds or not. Ends the edit.
    void show_value(Value value) {
        edited_ = false;
        this->setRange(std::min(min_, value), std::max(max_, value));
        this->setValue(value); // rewrites the text also when the value stayed
    }
    // Any text of number characters is "not yet acceptable" rather than invalid, so
    // the box keeps it as typed until the entry is judged whole.
    QValidator::State validate(QString &text, int &pos) const override {
        const QValidator::State state = Box::validate(text, pos);
        if (state == QValidator::Acceptable)
            return state;
        return number_characters_only(*this, text) ? QValidator::Intermediate : QValidator::Invalid;
    }
    Value valueFromText(const QString &text) const override {
        Value value{};
        return coerced(text, value) ? value : Box::valueFromText(text);
    }
    QString textFromValue(Value value) const override {
        if constexpr (std::is_integral_v<Value>)
            return QString::number(value);
        else
            return shown_number(value, this->decimals());
    }
    void fixup(QString &text) const override {
        Value value{};
        if (coerced(text, value))
            text = this->textFromValue(value);
        else
            Box::fixup(text);
    }
    // An arrow step enters the stepped value at once.
    void stepBy(int steps) override {
        Box::stepBy(steps);
        commit();
    }

protected:
    void keyPressEvent(QKeyEvent *event) override {
        if (event->key() == Qt::Key_Escape) {
            edited_ = false;
            if (hooks.cancelled)
                hooks.cancelled();
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Enter || event->key() == Qt::Key_Return) {
            commit();
            this->selectAll();
            event->accept();
            return;
        }
        Box::keyPressEvent(event);
    }
    void focusOutEvent(QFocusEvent *event) override {
        if (edited_)
            commit();
        Box::focusOutEvent(event);
    }

private:
    void commit() {
        edited_ = false;
        if (hooks.committed)
            hooks.committed(this->cleanText());
    }
    bool coerced(const QString &text, Value &value) const {
        double typed = 0;
        if (!typed_number(*this, text, typed))
            return false;
        typed = qBound<double>(min_, typed, max_); // bounded first, so it always fits Value
        if constexpr (std::is_integral_v<Value>)
            typed = std::round(typed);
        value = static_cast<Value>(typed);
        return true;
    }

    Value min_ = 0, max_ = 99;
    bool edited_ = false; // the operator changed the text since it was last shown or entered
};

using coercing_double_box = coercing_box<QDoubleSpinBox, double>;
using coercing_int_box = coercing_box<QSpinBox, int>;

// A line edit that recalls earlier entries, as a shell does: Up steps to older
// entries, Down to newer ones and, past the newest, back to what was being typed.
// A recalled entry is entered as an edit, so it commits like typed text.
// Escape cancels an edit in progress through the hooks; Enter and focus-out commit.
class history_line_edit : public QLineEdit {
public:
    explicit history_line_edit(QWidget *parent);
    entry_hooks hooks;
    // Oldest first. Browsing starts again after the newest entry.
    void set_history(const QStringList &entries);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void recall(const QString &text);
    QStringList entries_;
    qsizetype at_ = 0; // index of the entry shown; entries_.size() when not browsing
    QString draft_;    // what was typed before browsing began
    bool entered_ = false; // Enter was reported: the editingFinished after it is the same entry
};

// Limits a line edit to a number of UTF-8 bytes, the measure the panel model keeps
// (0: no limit). A keystroke beyond it is refused, and so is a paste that would pass
// it, whole: nothing is cut.
void set_max_bytes(QLineEdit &line, int max_bytes);

// A read-only, selectable multi-line text that keeps its newest line in view.
class text_box_widget : public QPlainTextEdit {
public:
    explicit text_box_widget(QWidget *parent);
    // The model's text: lines each ending with a line break.
    void show_lines(const QString &text);
};
