#include "TrustStores.h"

#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include <thread>
#include <vector>

#include "HttpTestSupport.h"

namespace tavit::platform::http::detail {
namespace {

std::size_t certificates(X509_STORE* store) {
    std::size_t count = 0;
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
        count += X509_OBJECT_get_type(sk_X509_OBJECT_value(objects, i)) == X509_LU_X509 ? 1 : 0;
    }
    return count;
}

TEST(TrustStoresTest, OneStorePerTrustIsBuiltOnceAndSharedByEveryTaker) {
    const TlsTrust testOnly = TlsTrust::only(testing::testAuthority().certificatePem());
    TlsTrust systemAndTest;
    systemAndTest.extra_anchors_pem = testing::testAuthority().certificatePem();

    // Many takers at once, some of them while the store is still being built in the background.
    prepare_anchors(systemAndTest);
    std::vector<X509_STORE*> taken(8, nullptr);
    {
        std::vector<std::thread> takers;
        for (std::size_t i = 0; i < taken.size(); ++i) {
            takers.emplace_back([&taken, i, &systemAndTest] { taken[i] = acquire_anchors(systemAndTest); });
        }
        for (std::thread& taker : takers) {
            taker.join();
        }
    }
    ASSERT_NE(taken[0], nullptr);
    for (X509_STORE* store : taken) {
        EXPECT_EQ(store, taken[0]);
    }
    // The system's anchors and the test authority.
    EXPECT_GT(certificates(taken[0]), 1U);

    X509_STORE* only = acquire_anchors(testOnly);
    ASSERT_NE(only, nullptr);
    EXPECT_NE(only, taken[0]);
    EXPECT_EQ(certificates(only), 1U);
    X509_STORE* again = acquire_anchors(testOnly);
    EXPECT_EQ(again, only);

    for (X509_STORE* store : taken) {
        X509_STORE_free(store);
    }
    X509_STORE_free(only);
    X509_STORE_free(again);
}

TEST(TrustStoresTest, ExtraAnchorsWithoutACertificateAreRefusedAtOnce) {
    EXPECT_NO_THROW(check_extra_anchors(""));
    EXPECT_NO_THROW(check_extra_anchors(testing::testAuthority().certificatePem()));
    EXPECT_THROW(check_extra_anchors("not a certificate"), std::invalid_argument);
    // A certificate block whose content is not DER ("not DER" in Base64), and a block of another kind only.
    EXPECT_THROW(
        check_extra_anchors("-----BEGIN CERTIFICATE-----\nbm90IERFUg==\n-----END CERTIFICATE-----\n"),
        std::invalid_argument);
    EXPECT_THROW(check_extra_anchors("-----BEGIN PUBLIC KEY-----\nMAA=\n-----END PUBLIC KEY-----\n"),
                 std::invalid_argument);
}

TEST(TrustStoresTest, ExtraAnchorsThatPassTheCheckButDoNotDecodeGiveNoStore) {
    // An empty DER sequence in a certificate block: well-formed, but no certificate. Its connections fail
    // rather than trust less than was asked.
    const std::string empty = "-----BEGIN CERTIFICATE-----\nMAA=\n-----END CERTIFICATE-----\n";
    EXPECT_NO_THROW(check_extra_anchors(empty));
    EXPECT_EQ(acquire_anchors(TlsTrust::only(empty)), nullptr);
}

}  // namespace
}  // namespace tavit::platform::http::detail
