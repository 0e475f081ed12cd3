#include "TestSupport.hpp"
#include "app/Interfaces/Alerts.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include <gtest/gtest.h>

using namespace qg;

namespace {

QPointer<QMessageBox> shownBox() {
    for (auto* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
    return nullptr;
}

}  // namespace

// A failure alert closes whether or not it offers something: a box that refused to close
// would also refuse the application's quit, and a stop would wait for the user.
TEST(Alerts, AFailureAlertClosesWithOrWithoutAnOffer) {
    for (bool offered : {false, true}) {
        SCOPED_TRACE(offered ? "with an offer" : "without");
        Alerts alerts;
        bool ran = false;
        std::optional<Alerts::Offer> offer;
        if (offered) offer = Alerts::Offer{"Copy Address", [&ran] { ran = true; }};
        alerts.showFailure("Could not open the email link", "No e-mail program is installed.", offer);
        QPointer<QMessageBox> box = shownBox();
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->close());
        EXPECT_TRUE(qgtest::waitFor([&] { return box.isNull() || !box->isVisible(); }));
        EXPECT_FALSE(ran);  // closing is not the offer
    }
}
