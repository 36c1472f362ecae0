/*
 * Searches and replaces in the editor's document by turning the find field and the three check
 * boxes into one regular expression, which every operation builds anew from the current settings.
 * Searching goes line by line from the caret and wraps around the document. Next and previous
 * select the hit in the editor, and replace-one rewrites the selection only when it is itself the
 * match found at its start. Replace-all edits every line inside one edit block. Results and errors
 * are reported in the message label.
 */
#include "find_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTextBlock>
#include <QVBoxLayout>

namespace tessera::workbench {

namespace {

// Sets the Qt object name and hands the widget back, so creation and naming fit in one expression.
template <typename T>
T* named(T* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

}  // namespace

// The widgets are created without parents; adding them to the layouts installed on the bar and on
// the replace row makes the bar their owner.
FindBar::FindBar(QPlainTextEdit* editor, QWidget* parent) : QWidget(parent), editor_(editor) {
  setObjectName(QStringLiteral("FindBar1"));
  find_field = named(new QLineEdit, "FindText1");
  find_field->setPlaceholderText(QStringLiteral("Find"));
  replace_field = named(new QLineEdit, "ReplaceText1");
  replace_field->setPlaceholderText(QStringLiteral("Replace with"));
  whole_word = named(new QCheckBox(QStringLiteral("Whole word")), "WholeWord1");
  match_case = named(new QCheckBox(QStringLiteral("Match case")), "MatchCase1");
  regular_expression = named(new QCheckBox(QStringLiteral("Regular expression")), "RegularExpression1");
  next_button = named(new QPushButton(QStringLiteral("Next")), "FindNext1");
  previous_button = named(new QPushButton(QStringLiteral("Previous")), "FindPrevious1");
  replace_button = named(new QPushButton(QStringLiteral("Replace")), "Replace1");
  replace_all_button = named(new QPushButton(QStringLiteral("Replace all")), "ReplaceAll1");
  close_button = named(new QPushButton(QStringLiteral("Close")), "CloseFind1");
  message = named(new QLabel, "FindMessage1");

  auto* find_row = new QHBoxLayout;
  find_row->setContentsMargins(0, 0, 0, 0);
  find_row->addWidget(find_field, 1);
  for (QWidget* w : std::initializer_list<QWidget*>{previous_button, next_button, whole_word, match_case,
                                                    regular_expression, message, close_button})
    find_row->addWidget(w);
  // The replace field and its buttons sit in their own widget so that set_replace_row_visible
  // shows or hides them together.
  replace_row_ = new QWidget;
  auto* replace_layout = new QHBoxLayout(replace_row_);
  replace_layout->setContentsMargins(0, 0, 0, 0);
  replace_layout->addWidget(replace_field, 1);
  replace_layout->addWidget(replace_button);
  replace_layout->addWidget(replace_all_button);
  replace_layout->addStretch(1);
  auto* rows = new QVBoxLayout(this);
  rows->setContentsMargins(4, 2, 4, 2);
  rows->setSpacing(2);
  rows->addLayout(find_row);
  rows->addWidget(replace_row_);

  connect(next_button, &QPushButton::clicked, this, [this] { find(true); });
  connect(previous_button, &QPushButton::clicked, this, [this] { find(false); });
  connect(find_field, &QLineEdit::returnPressed, this, [this] { find(true); });
  connect(replace_button, &QPushButton::clicked, this, &FindBar::replace_one);
  connect(replace_field, &QLineEdit::returnPressed, this, &FindBar::replace_one);
  connect(replace_all_button, &QPushButton::clicked, this, &FindBar::replace_all);
  connect(close_button, &QPushButton::clicked, this, [this] {
    hide();
    editor_->setFocus();
  });
  // The bar starts hidden; open() is what shows it.
  hide();
}

void FindBar::open(bool replace) {
  QString selected = editor_->textCursor().selectedText();
  // A selection across lines holds a paragraph separator: not something to search for.
  if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator)) {
    // In regular-expression mode the selection is escaped, so it is still found as literal text.
    find_field->setText(regular_expression->isChecked() ? QRegularExpression::escape(selected) : selected);
  }
  set_replace_row_visible(replace);
  message->clear();
  show();
  find_field->setFocus();
  find_field->selectAll();
}

void FindBar::set_replace_row_visible(bool visible) {
  replace_row_->setVisible(visible);
}

QRegularExpression FindBar::pattern() const {
  QString text =
      regular_expression->isChecked() ? find_field->text() : QRegularExpression::escape(find_field->text());
  // Example: "if" becomes (?<![\w@])(?:if)(?![\w@]); \w already covers letters, digits and "_",
  // and "@" is added, so "if" inside "@if" or "if_x" is not a hit.
  if (whole_word->isChecked()) text = QStringLiteral("(?<![\\w@])(?:%1)(?![\\w@])").arg(text);
  QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
  if (!match_case->isChecked()) options |= QRegularExpression::CaseInsensitiveOption;
  return QRegularExpression(text, options);
}

QTextCursor FindBar::search(int from, bool forward) const {
  QRegularExpression re = pattern();
  if (find_field->text().isEmpty() || !re.isValid()) return {};
  QTextDocument* doc = editor_->document();
  // Matches never span lines: each line is searched as a whole, so look-arounds see the entire line.
  QTextBlock block = doc->findBlock(from);
  // Up to blockCount + 1 lines are visited, so after going all the way round the starting line is
  // searched again; from then on visited > 0 and any match on it counts.
  for (int visited = 0; visited <= doc->blockCount(); ++visited) {
    const QString text = block.text();
    const int offset = from - block.position();  // only within the first line searched
    QRegularExpressionMatch best;
    for (auto it = re.globalMatch(text); it.hasNext();) {
      QRegularExpressionMatch m = it.next();
      if (m.capturedLength() == 0) continue;  // an empty match selects nothing
      if (forward) {
        // Forward: the first non-empty match that starts at or after the offset on the starting
        // line, or the first one on any later line.
        if (visited > 0 || m.capturedStart() >= offset) {
          best = m;
          break;
        }
      } else if (visited > 0 || m.capturedEnd() <= offset) {
        best = m;  // the last one that ends before `from`
      }
    }
    if (best.hasMatch()) {
      QTextCursor c(doc);
      c.setPosition(block.position() + int(best.capturedStart()));
      c.setPosition(block.position() + int(best.capturedEnd()), QTextCursor::KeepAnchor);
      return c;
    }
    block = forward ? block.next() : block.previous();
    // Past either end the search continues from the other end of the document.
    if (!block.isValid()) block = forward ? doc->firstBlock() : doc->lastBlock();
    from = forward ? block.position() : block.position() + block.length() - 1;
    if (visited == doc->blockCount() - 1) {
      // Back at the first line: the part not yet searched is what lies before (after) the start.
    }
  }
  return {};
}

bool FindBar::find(bool forward) {
  QTextCursor caret = editor_->textCursor();
  // Starting forward from the selection's end (backward from its start) keeps the current match
  // from being found again.
  int from = forward ? caret.selectionEnd() : caret.selectionStart();
  QTextCursor hit = search(from, forward);
  if (hit.isNull()) {
    // "Bad expression" only when the pattern fails to compile; an empty find field with a valid
    // pattern reports "Not found".
    message->setText(pattern().isValid() ? QStringLiteral("Not found") : QStringLiteral("Bad expression"));
    return false;
  }
  message->clear();
  editor_->setTextCursor(hit);
  editor_->ensureCursorVisible();
  return true;
}

bool FindBar::selection_is_match() const {
  QTextCursor caret = editor_->textCursor();
  if (!caret.hasSelection()) return false;
  // The selection is a match only if the first match starting at its start has exactly its bounds.
  QTextCursor hit = search(caret.selectionStart(), true);
  return !hit.isNull() && hit.selectionStart() == caret.selectionStart() &&
         hit.selectionEnd() == caret.selectionEnd();
}

// Plain mode inserts the replace field literally. Regex mode matches the matched text again,
// anchored and with the same options, to recover its groups: find "(\w+)=(\w+)" and replace
// "\2=\1" turn "a=b" into "b=a"; \0 is the whole match, and a group the pattern lacks inserts
// nothing.
QString FindBar::replacement_for(const QString& matched) const {
  if (!regular_expression->isChecked()) return replace_field->text();
  // \1 ... \9 in the replacement stand for the groups of the match.
  QRegularExpressionMatch m =
      QRegularExpression(QStringLiteral("^(?:%1)$").arg(pattern().pattern()), pattern().patternOptions())
          .match(matched);
  QString out;
  const QString r = replace_field->text();
  for (qsizetype i = 0; i < r.size(); ++i) {
    if (r[i] == u'\\' && i + 1 < r.size() && r[i + 1].isDigit()) {
      out += m.captured(r[i + 1].digitValue());
      ++i;
    } else {
      // A backslash not followed by a digit is copied as it is.
      out += r[i];
    }
  }
  return out;
}

bool FindBar::replace_one() {
  if (selection_is_match()) {
    QTextCursor caret = editor_->textCursor();
    // insertText leaves the cursor after the inserted text, and setting it back on the editor
    // makes the following find start past the replacement.
    caret.insertText(replacement_for(caret.selectedText()));
    editor_->setTextCursor(caret);
  }
  // When the selection is not a match, nothing is replaced and this only moves to the next match.
  return find(true);
}

int FindBar::replace_all() {
  QTextDocument* doc = editor_->document();
  QRegularExpression re = pattern();
  // An empty find field is also reported as "Bad expression" here.
  if (find_field->text().isEmpty() || !re.isValid()) {
    message->setText(QStringLiteral("Bad expression"));
    return 0;
  }
  int count = 0;
  QTextCursor edit(doc);
  // A single edit block makes all the replacements one undo step.
  edit.beginEditBlock();
  for (QTextBlock block = doc->firstBlock(); block.isValid(); block = block.next()) {
    const QString text = block.text();
    // From the line's end backwards, so that the positions of the matches not yet replaced stay valid.
    QList<QRegularExpressionMatch> matches;
    for (auto it = re.globalMatch(text); it.hasNext();) {
      QRegularExpressionMatch m = it.next();
      // Empty matches are skipped, as in search(), so patterns such as "x*" do not insert at every
      // position.
      if (m.capturedLength() > 0) matches.append(m);
    }
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
      edit.setPosition(block.position() + int(it->capturedStart()));
      edit.setPosition(block.position() + int(it->capturedEnd()), QTextCursor::KeepAnchor);
      edit.insertText(replacement_for(it->captured()));
      ++count;
    }
  }
  edit.endEditBlock();
  message->setText(QStringLiteral("%1 replaced").arg(count));
  return count;
}

void FindBar::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Escape acts like the Close button: it hides the bar and gives the focus back to the editor.
    close_button->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace tessera::workbench
