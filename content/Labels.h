#pragma once

#include <QString>

// The rich texts of the main window's headings and captions, the FAQ document
// and the support panel. Stateless: each result depends only on the point sizes.
class Labels
{
public:
    QString loadKeyPairMain(double headingsize, double bodysize) const;
    QString setLabel17(double size1) const;
    QString setLabel18(double size1) const;
    QString setBitcoin(double headingsize) const;
    QString setFaq(double question, double answer, double li) const;
    QString setLabel3(double size) const;
    QString setLabel10(double size) const;
    QString setLabel11(double size) const;
    QString setLabel19(double size1, double size2) const;
    QString setLabel23(double size) const;
    QString setLabel33(double size) const;
    QString setLabel34(double size) const;
};
