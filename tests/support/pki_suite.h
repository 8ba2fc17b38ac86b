/* A GoogleTest suite whose tests share one set of test certificates (TestPki), made before its first test
 * and removed after its last. */
#ifndef VESK_PKI_SUITE_H
#define VESK_PKI_SUITE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "k_platform.h"
#include "peers_tls.h"

namespace vt {

class PkiSuite : public ::testing::Test {
public:
    static TestPki &pki() { return *holder(); }

protected:
    static void SetUpTestSuite()
    {
        kp_ignore_sigpipe();
        holder() = std::make_unique<TestPki>();
        std::string err = holder()->create();
        if (!err.empty()) {
            holder().reset();
            FAIL() << err;
        }
    }
    static void TearDownTestSuite() { holder().reset(); }
    void SetUp() override { ASSERT_TRUE(holder()) << "certificates could not be made"; }

private:
    static std::unique_ptr<TestPki> &holder()
    {
        static std::unique_ptr<TestPki> pki;
        return pki;
    }
};

} // namespace vt

#endif
