// The only source of "now". Tests use ManualClock so that day changes, archives, backups
// and time stamps are deterministic.
#pragma once

#include "base/tdatetime.h"

namespace karstell {

class Clock {
public:
    virtual ~Clock() = default;
    virtual TDateTime now() const = 0;
    TDateTime today() const { return dateOnly(now()); }
};

class SystemClock final : public Clock {
public:
    TDateTime now() const override { return systemNow(); }
};

class ManualClock final : public Clock {
public:
    explicit ManualClock(TDateTime start = 0.0) : now_(start) {}
    TDateTime now() const override { return now_; }
    void set(TDateTime value) { now_ = value; }
    void advanceSeconds(double seconds) { now_ += seconds / 86400.0; }

private:
    TDateTime now_;
};

}  // namespace karstell
