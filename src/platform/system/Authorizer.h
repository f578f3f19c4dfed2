// Obtaining the administrator's consent for installing the helper, and running the install
// with it. PkexecAuthorizer asks polkit through pkexec (its agent shows the password
// prompt); ScriptedAuthorizer stands in for the prompt where none can be had (tests, and a
// private --root where no rights are needed) and can be told to fail at any step.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/system/Layout.h"
#include "platform/system/ServiceManager.h"

namespace clarimond::platform {

class Authorizer {
  public:
    virtual ~Authorizer() = default;
    // Step 1: an authorization with no rights. False when none can be made.
    virtual bool createAuthorization() = 0;
    // Step 2: the named right, interaction allowed. False when refused or cancelled.
    virtual bool acquireRight(const std::string& right) = 0;
    // Carries out the install (remove false) or removal with the rights obtained.
    virtual PrivilegedOutcome run(const HelperInstallPlan& plan, bool remove) = 0;

    // Why no consent can be asked for at all (a missing program), for the user; empty when
    // it can.
    virtual std::string unavailableReason() const { return {}; }

    // pkexec for the real root "/" on Linux when not root already, a consenting
    // ScriptedAuthorizer otherwise (root installs directly).
    static std::shared_ptr<Authorizer> forLayout(const Layout& layout);
};

class PkexecAuthorizer : public Authorizer {
  public:
    // pkexecPath empty: found on PATH.
    explicit PkexecAuthorizer(std::string pkexecPath = {});
    bool createAuthorization() override;
    bool acquireRight(const std::string& right) override;
    std::string unavailableReason() const override;
    // Runs "pkexec <helper> --install|--uninstall --label L"; the helper, as root, copies
    // itself and registers its units. pkexec's 126/127 (prompt dismissed, not authorized)
    // give authorized false; any other failure is the helper's own bless code.
    PrivilegedOutcome run(const HelperInstallPlan& plan, bool remove) override;

  private:
    std::string pkexec_;
};

class ScriptedAuthorizer : public Authorizer {
  public:
    enum class Outcome {
        succeed,     // consent given; the install runs in this process
        failCreate,  // no authorization can be made
        cancel,      // the prompt is dismissed
        failBless,   // consent given, but the install fails with blessCode
    };
    explicit ScriptedAuthorizer(Outcome outcome = Outcome::succeed, int blessCode = 0);
    void script(Outcome outcome, int blessCode = 0);

    bool createAuthorization() override;
    bool acquireRight(const std::string& right) override;
    PrivilegedOutcome run(const HelperInstallPlan& plan, bool remove) override;

    // How many times consent was asked for, and the rights named.
    int prompts() const;
    std::vector<std::string> rights() const;

  private:
    mutable std::mutex mutex_;
    Outcome outcome_;
    int blessCode_;
    int prompts_ = 0;
    std::vector<std::string> rights_;
};

}  // namespace clarimond::platform
