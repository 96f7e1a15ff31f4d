/*
 * Pins down the range edit in two steps. First its static helpers are checked on tables: writing a
 * number, reading one and judging a typed character. Then a live edit is put in a window beside a
 * second field, because normalising and range checking happen when the focus moves away. Text is
 * either typed, which passes the character filter, or set directly, which does not.
 */
#include "GuiTestSupport.h"
#include "gui/Edit.h"
#include "platform/qt/QtWindow.h"

#include <QFocusEvent>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>

using orvi::platform::Buttons;
using orvi::testing::GuiTest;

// Six significant digits are kept, so 1234567 becomes 1.23457E+06 while 100000 stays plain. The
// rounding also hides the error in 0.30000000000000004.
TEST(RangeEditText, FormatsWithPercentG) {
    const std::pair<double, const char*> cases[] = {
        {1.5, "1.5"},        {0.12, "0.12"},       {0.0, "0"},          {-9999.0, "-9999"},
        {1e-5, "1E-05"},     {1234567.0, "1.23457E+06"}, {100000.0, "100000"},
        {3.4028234663852886e38, "3.40282E+38"}, {0.30000000000000004, "0.3"}, {-0.5, "-0.5"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(CRangeEdit::FormatG(value), text) << value;
}

// Reading stops at the first character that cannot continue the number: "1,5" gives 1 and "1e"
// gives 1. Text without a leading number gives 0.
TEST(RangeEditText, ReadsTheLeadingNumber) {
    const std::pair<const char*, double> cases[] = {
        {"1.5", 1.5},  {"1,5", 1.0},  {"-", 0.0},     {"", 0.0},        {"abc", 0.0},
        {" 2.5x", 2.5}, {"+3", 3.0},  {"-1e2", -100.0}, {"1e", 1.0},      {".5", 0.5},
        {"--1", 0.0},  {"1E-005", 1e-5},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(CRangeEdit::ToNumber(text), value) << text;
    // Overflow reads as infinity and underflow as zero.
    EXPECT_TRUE(std::isinf(CRangeEdit::ToNumber("1e400")));
    EXPECT_EQ(CRangeEdit::ToNumber("1e-400"), 0.0);
}

TEST(RangeEditText, FiltersCharacters) {
    struct Case {
        // The text already in the field; a character is judged against it, so a second separator
        // is refused whichever of the two came first.
        const char* text;
        char typed;
        bool accepted;
    };
    const Case cases[] = {
        {"", '1', true},   {"1", '.', true},  {"1.", '.', false}, {"1.", ',', false},
        {"1,", '.', false}, {"1", 'e', true}, {"1e", 'E', false}, {"1E", 'e', false},
        {"1", 'x', false}, {"", '-', true},   {"", '+', true},    {"", 'a', false},
        {"", '\b', true},  {"", ' ', false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CRangeEdit::AcceptsCharacter(c.text, QChar(c.typed)), c.accepted)
            << c.text << " + " << c.typed;
    }
}

class RangeEditTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        window_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window_.get());
        edit_ = new CRangeEdit(window_.get());
        other_ = new QLineEdit(window_.get());
        layout->addWidget(edit_);
        layout->addWidget(other_);
        window_->show();
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        edit_->setFocus();
    }
    // The events are processed before returning, so that work the edit posts on losing the focus
    // is done when the test looks.
    void LeaveField() {
        other_->setFocus();
        QApplication::processEvents();
    }
    void TearDown() override {
        // The window owns both fields and deletes them here, which leaves edit_ and other_
        // dangling until the next SetUp.
        window_.reset();
        GuiTest::TearDown();
    }
    std::unique_ptr<QWidget> window_;
    CRangeEdit* edit_ = nullptr;
    QLineEdit* other_ = nullptr;
};

TEST_F(RangeEditTest, TypedCommaBecomesAPointWhenLeaving) {
    QTest::keyClicks(edit_, "1,5");
    EXPECT_EQ(edit_->text(), "1,5");
    EXPECT_EQ(edit_->GetNumber(), 1.0);  // not normalised yet
    LeaveField();
    EXPECT_EQ(edit_->text(), "1.5");
    EXPECT_EQ(edit_->GetNumber(), 1.5);
    EXPECT_TRUE(Popups().Calls().empty());
}

TEST_F(RangeEditTest, SecondSeparatorsExponentsAndLettersAreDropped) {
    // The second point, the second e, x, the comma and y are refused one by one, which leaves
    // 1.23e4.
    QTest::keyClicks(edit_, "1.2.3e4ex,y");
    EXPECT_EQ(edit_->text(), "1.23e4");
}

TEST_F(RangeEditTest, OutOfRangeShowsTheMessageAndKeepsTheFocus) {
    edit_->SetRange(-10000, 10000);
    QTest::keyClicks(edit_, "20000");
    LeaveField();
    ASSERT_EQ(Popups().MessageCalls().size(), 1u);
    const auto call = Popups().MessageCalls()[0];
    EXPECT_EQ(call.text, "Enter a correct value");
    EXPECT_EQ(call.title, "This value is Out of Range");
    EXPECT_EQ(call.buttons, Buttons::Ok);
    EXPECT_EQ(call.owner, orvi::platform::qt::ToHandle(edit_));
    EXPECT_EQ(edit_->text(), "20000");
    EXPECT_TRUE(edit_->hasFocus());
    // The bounds themselves are accepted.
    edit_->setText("10000");
    // The count stays at the one message from before: 10000 equals the upper bound and passes.
    LeaveField();
    EXPECT_EQ(Popups().MessageCalls().size(), 1u);
    EXPECT_EQ(edit_->text(), "10000");
}

TEST_F(RangeEditTest, ALoneMinusBecomesZeroAndPastedNanIsRefused) {
    QTest::keyClicks(edit_, "-");
    LeaveField();
    EXPECT_EQ(edit_->text(), "0");
    edit_->setFocus();
    edit_->setText("nan");  // pasted text is not filtered
    LeaveField();
    EXPECT_EQ(Popups().MessageCalls().size(), 1u);
}

TEST_F(RangeEditTest, SetNumberWritesPercentG) {
    edit_->SetNumber(0.25);
    EXPECT_EQ(edit_->text(), "0.25");
    edit_->SetNumber(-3.4028234663852886e38);
    EXPECT_EQ(edit_->text(), "-3.40282E+38");
}
