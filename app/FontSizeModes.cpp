#include "app/Window.h"

namespace {

// One font-size set: the point sizes that the guidance texts are generated at.
struct FontSizeSet
{
    double keyPairsHeading;
    double keyPairsBody;
    double faqQuestion;
    double faqAnswer;
    double faqTitleAndList;
    double supportPanel;
    double caption; // the single-size captions of the four workflow tabs
    double messagesHeading;
    double messagesBody;
    int guide;
    int toggleAfter; // what toggleDPI names once this set is shown: the other set
};

// Every large size is two points above the small one, except the support
// panel's, which is one point above.
constexpr FontSizeSet kSmallSet {8, 8, 8, 8, 6, 7.25, 7, 10, 7, 7, 1};
constexpr FontSizeSet kLargeSet {10, 10, 10, 10, 8, 8.25, 9, 12, 9, 9, 0};

// Generates the twelve texts anew, in a fixed order, then re-renders the guide.
void applyFontSizeSet(Window& window, const FontSizeSet& set)
{
    const Labels& labels = window.labels;
    window.label_15->setText(labels.loadKeyPairMain(set.keyPairsHeading, set.keyPairsBody));
    window.textEdit_8->setHtml(labels.setFaq(set.faqQuestion, set.faqAnswer, set.faqTitleAndList));
    window.textEdit_5->setHtml(labels.setBitcoin(set.supportPanel));
    window.label_17->setText(labels.setLabel17(set.caption));
    window.label_18->setText(labels.setLabel18(set.caption));
    window.label_3->setText(labels.setLabel3(set.caption));
    window.label_10->setText(labels.setLabel10(set.caption));
    window.label_11->setText(labels.setLabel11(set.caption));
    window.label_19->setText(labels.setLabel19(set.messagesHeading, set.messagesBody));
    window.label_23->setText(labels.setLabel23(set.caption));
    window.label_33->setText(labels.setLabel33(set.caption));
    window.label_34->setText(labels.setLabel34(set.caption));
    window.howToSize = set.guide;
    window.selectHowTo();
    window.toggleDPI = set.toggleAfter;
}

} // namespace

// The resolution toggle: applies the large set when toggleDPI names it, and
// otherwise hands over to the small set.
void Window::useLowDPI()
{
    if (toggleDPI != 0) {
        applyFontSizeSet(*this, kLargeSet);
        fitTexts();
    } else {
        useHighDPI();
    }
}

// Applies the small set.
void Window::useHighDPI()
{
    applyFontSizeSet(*this, kSmallSet);
    fitTexts();
}
