// Session arming of the precision features, and the refusal of retired switches.
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "gpu/gpu.h"
#include "gte/gte_correction.h"
#include "gte/pgxp_fixture.h"
#include "gte/pgxp_session.h"

namespace {

using namespace pgxp_test;

// Arming merges the player's settings, a mod's request, a corrections request and environment
// variables into one choice of geometry, texture, CPU mode and culling, then applies it to the
// global switches. The truth table checks the returned choice, the applied switches and the report
// for each combination. Other tests cover the defaults for tolerance and position fallback, and
// the errors raised for retired variables. Environment and switches are process-wide, so the
// fixture clears the variables before and after each test and the table resets the session for
// each row.
const char* const kEnv[] = {"PSX_GEOMETRY_CORRECTION", "PSX_PERSPECTIVE_TEXTURING", "PSX_PGXP_CPU_MODE",
                            "PSX_PGXP_CULLING", "PSX_NATIVE_PRECISION_SLICES", "PSX_PGXP_DATAFLOW",
                            "PSX_PGXP_OPERATIONS"};

// Derives from the plain gtest fixture, so TearDown itself puts back the switches that arming
// changes. Position fallback and preserve-projection are not among them; the test that changes
// those restores them.
class PgxpSessionTest : public ::testing::Test {
protected:
    // Variables inherited from the shell would otherwise override the settings under test.
    void SetUp() override { clear_env(); }
    void TearDown() override {
        clear_env();
        psx_pgxp_session_reset();
        gte_geometry_correction_set(0);
        gpu_texture_correction_set(0);
        pgxp_set_cpu_mode(0);
        pgxp_set_culling(0);
        pgxp_set_tolerance(0.5f);
        pgxp_set_enabled(0);
    }
    static void clear_env() {
        for (const char* n : kEnv) unsetenv(n);
    }
};

// One row of the truth table: the inputs to arming and the choice it must give, in the order
// geometry, texture, CPU mode, culling.
struct ArmCase {
    const char* what;
    PGXPSessionSettings settings;
    int want, cpu, cull;           // mod request
    // corrections is kept apart from fg and ft so that a request for 0, 0 can be told from no
    // request.
    int corrections, fg, ft;       // session corrections request (corrections: made or not)
    // An empty string counts as set and means off, unlike null, which leaves the variable out.
    const char* env[4];            // G, T, C, K: null = unset
    PGXPSessionChoice expect;
};

TEST_F(PgxpSessionTest, ArmingTruthTable) {
    auto S = [](int g, int t, int c, int cull) {
        PGXPSessionSettings s{};
        s.geometry = g;
        s.texture = t;
        s.cpu_mode = c;
        s.culling = cull;
        return s;
    };
    // With mod_only, a setting counts only if its _set flag is raised. All three features are on
    // here, yet without a mod request the row expects all zeros; raising the flags for geometry
    // and CPU mode gives 1, 0, 1, 0.
    PGXPSessionSettings mod_only = S(1, 1, 1, 0);
    mod_only.mod_only = 1;
    PGXPSessionSettings mod_only_explicit = mod_only;
    mod_only_explicit.geometry_set = 1;
    mod_only_explicit.cpu_mode_set = 1;
    PGXPSessionSettings netplay = S(1, 0, 0, 1);
    netplay.netplay = 1;
    // A set variable beats the setting: "0x" turns texture off because it begins with 0. A mod
    // request turns on geometry and texture, unless a corrections request narrows them, as fg 1
    // and ft 0 give 1, 0. Culling needs geometry, so the row with "0" for geometry loses culling
    // although its setting is 1 and its variable is unset. Netplay drops culling even when the
    // settings, the mod and the environment all ask for it.
    const ArmCase cases[] = {
        {"nothing asked", S(0, 0, 0, 0), 0, 0, 0, 0, 0, 0, {}, {0, 0, 0, 0}},
        {"player settings", S(1, 1, 1, 1), 0, 0, 0, 0, 0, 0, {}, {1, 1, 1, 1}},
        {"empty geometry override wins", S(1, 0, 0, 1), 0, 0, 0, 0, 0, 0, {"", nullptr, nullptr, nullptr}, {0, 0, 0, 0}},
        {"env forces all on", S(0, 0, 0, 0), 0, 0, 0, 0, 0, 0, {"1", "yes", "1", "1"}, {1, 1, 1, 1}},
        {"env 0 value", S(1, 1, 1, 1), 0, 0, 0, 0, 0, 0, {"0", "0x", "0", nullptr}, {0, 0, 0, 0}},
        {"mod only without request", mod_only, 0, 0, 0, 0, 0, 0, {}, {0, 0, 0, 0}},
        {"mod only, explicit settings", mod_only_explicit, 0, 0, 0, 0, 0, 0, {}, {1, 0, 1, 0}},
        {"mod request", S(0, 0, 0, 0), 1, 1, 1, 0, 0, 0, {}, {1, 1, 1, 1}},
        {"mod request with corrections", S(0, 0, 0, 0), 1, 0, 0, 1, 1, 0, {}, {1, 0, 0, 0}},
        {"corrections without a mod", S(0, 0, 0, 0), 0, 0, 0, 1, 1, 1, {}, {0, 0, 0, 0}},
        {"netplay never culls", netplay, 1, 0, 1, 0, 0, 0, {nullptr, nullptr, nullptr, "1"}, {1, 1, 0, 0}},
        {"no culling without geometry", S(0, 0, 0, 1), 0, 0, 0, 0, 0, 0, {nullptr, nullptr, nullptr, "1"}, {0, 0, 0, 0}},
    };
    for (const ArmCase& c : cases) {
        clear_env();
        psx_pgxp_session_reset();
        // Relies on the first four names in kEnv standing in the same order as the env columns.
        for (int i = 0; i < 4; ++i)
            if (c.env[i]) setenv(kEnv[i], c.env[i], 1);
        pgxp_mod_request(c.want, c.cpu, c.cull);
        if (c.corrections) psx_pgxp_session_request_corrections(c.fg, c.ft);
        // Starts at -1 so that a field arming leaves unwritten fails the comparison.
        PGXPSessionChoice got{-1, -1, -1, -1};
        PGXPSessionReport rep{};
        psx_pgxp_session_arm(&got, &c.settings, &rep);
        EXPECT_EQ(got.geometry, c.expect.geometry) << c.what;
        EXPECT_EQ(got.texture, c.expect.texture) << c.what;
        EXPECT_EQ(got.cpu_mode, c.expect.cpu_mode) << c.what;
        EXPECT_EQ(got.culling, c.expect.culling) << c.what;
        // Applied.
        EXPECT_EQ(gte_geometry_correction_enabled(), c.expect.geometry) << c.what;
        EXPECT_EQ(gpu_texture_correction_enabled(), c.expect.texture) << c.what;
        EXPECT_EQ(pgxp_cpu_mode(), c.expect.cpu_mode) << c.what;
        EXPECT_EQ(pgxp_culling(), c.expect.culling) << c.what;
        EXPECT_EQ(rep.mod_request, c.want) << c.what;
        EXPECT_EQ(rep.corrections_set, c.corrections) << c.what;
        // The report gives -1 for an unset variable, 0 for an empty value or one starting with 0,
        // and 1 for others such as "yes".
        EXPECT_EQ(rep.env_geometry, c.env[0] ? (c.env[0][0] == '\0' || c.env[0][0] == '0' ? 0 : 1) : -1) << c.what;
        // The request and the corrections flag are consumed.
        int cpu = 0;
        EXPECT_EQ(pgxp_mod_requested(&cpu, nullptr), 0) << c.what;
    }
}

TEST_F(PgxpSessionTest, ToleranceAndFallbackDefaults) {
    PGXPSessionSettings s{};
    s.tolerance = 3.0f;
    s.position_fallback = 0;
    // Without the _set flags the 3.0 and the 0 are ignored, and the defaults 0.5 and 1 apply.
    // Choice and report may both be null.
    psx_pgxp_session_arm(nullptr, &s, nullptr);
    EXPECT_EQ(pgxp_tolerance(), 0.5f);
    EXPECT_EQ(pgxp_position_fallback(), 1);
    s.tolerance_set = 1;
    s.position_fallback_set = 1;
    s.preserve_projection = 1;
    psx_pgxp_session_arm(nullptr, &s, nullptr);
    EXPECT_EQ(pgxp_tolerance(), 3.0f);
    EXPECT_EQ(pgxp_position_fallback(), 0);
    EXPECT_EQ(pgxp_preserve_projection(), 1);
    pgxp_set_position_fallback(1);
    pgxp_set_preserve_projection(0);
}

TEST_F(PgxpSessionTest, RetiredSwitchesAreRefusedUnlessOff) {
    struct Case {
        const char* value;
        bool refused;
    } cases[] = {{"", false}, {"0", false}, {"OFF", false}, {"No", false}, {"false", false}, {"FaLsE", false},
                 {"1", true},  {"on", true}, {"disabled", true}, {"offf", true}, {"no ", true}};
    // Only whole words count as off, in any letter case: "FaLsE" passes, but "offf" and "no " with
    // its trailing space are refused.
    for (const Case& c : cases) {
        setenv("PSX_PGXP_DATAFLOW", c.value, 1);
        if (!c.refused) {
            EXPECT_NO_THROW(CorvantixV4::precision::validate_legacy_environment()) << c.value;
            continue;
        }
        try {
            CorvantixV4::precision::validate_legacy_environment();
            ADD_FAILURE() << "accepted " << c.value;
        } catch (const std::logic_error& e) {
            // Pins the full message, so a change to its wording has to be made here too.
            EXPECT_EQ(std::string(e.what()),
                      "PSX_PGXP_DATAFLOW is DEPRECATED and disabled. Use PSX_PGXP_DEMAND_REGIONS only with "
                      "regenerated, qualified ENHANCED sources, or leave the deprecated options OFF for full "
                      "precision tracking and REFERENCE builds.");
        }
    }
    // The first variable in order wins.
    setenv("PSX_NATIVE_PRECISION_SLICES", "yes", 1);
    try {
        CorvantixV4::precision::validate_legacy_environment();
        ADD_FAILURE();
    } catch (const std::logic_error& e) {
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(std::string(e.what()).rfind("PSX_NATIVE_PRECISION_SLICES is DEPRECATED", 0), 0u);
    }
    EXPECT_THROW(psx_pgxp_operation_begin(), std::logic_error);
    EXPECT_THROW(psx_pgxp_operation_end(), std::logic_error);
}

}  // namespace
