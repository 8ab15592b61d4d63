// Compiled by the test result_must_be_used, which passes only when the
// compiler refuses both dropped results below: a result must be looked at.

#include "base/Result.h"

enum class Oops
{
    Failed,
};

Result<int, Oops> count();
Result<void, Oops> save();

int looked()
{
    if (const Result<void, Oops> saved = save(); !saved) {
        return -1;
    }
    const Result<int, Oops> counted = count();
    return counted ? counted.value() : -1;
}

void dropped()
{
    count();
    save();
}
