// OpenSSL's replaceable random method is deprecated but still honoured by RAND_bytes: it makes the
// process's own source fail without any hook in the product.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "support/failing_random.h"

#include <gtest/gtest.h>
#include <openssl/rand.h>

namespace {

int failDraw(unsigned char*, int) { return 0; }
int stillOk() { return 1; }

const RAND_METHOD kFailing = {
    .seed = nullptr,
    .bytes = failDraw,
    .cleanup = nullptr,
    .add = nullptr,
    .pseudorand = failDraw,
    .status = stillOk,
};

}  // namespace

FailingRandomSource::FailingRandomSource() : saved_(RAND_get_rand_method()) {
  EXPECT_EQ(RAND_set_rand_method(&kFailing), 1);
}

FailingRandomSource::~FailingRandomSource() {
  RAND_set_rand_method(static_cast<const RAND_METHOD*>(saved_));
}
