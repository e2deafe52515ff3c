// The mosquitto broker that a test's fixture step started
// (tools/fixtures/mqtt_broker.py's prepare_broker): its port, its control
// endpoint (stop, start, restart over plain HTTP) and the control identity,
// the only one that may write a client's control topic.
#pragma once

#include <string>

namespace vanetest {

struct BrokerFixture {
    int port = 0;  // MQTT_PORT
    int controlPort = 0;  // MQTT_CONTROL_PORT
    std::string controlUser;
    std::string controlPassword;
};

// The broker's values as the fixture step exported them under `prefix`
// (VANE_FIXTURE_<prefix>_PORT, ...); port 0 when there is none.
BrokerFixture Broker(const std::string& prefix = "MQTT");

// Points the SDK stand-ins of this process, and of the children it starts
// afterwards, at `broker` (VANE_MQTT_BROKER=127.0.0.1:<port>).
void UseBroker(const BrokerFixture& broker);
// No broker: the stand-ins work alone in this process.
void UseNoBroker();

// Asks the control endpoint for `action` ("/start", "/stop", "/restart");
// its answer, "ok" when it did it.
std::string ControlBroker(const BrokerFixture& broker, const std::string& action);

// The set-up of a test over the broker: the fixture's broker is there, this
// process uses it, and it runs (a test before may have stopped it). Fails
// the test (ASSERT) otherwise; call it as ASSERT_NO_FATAL_FAILURE(...).
void SetUpBroker(BrokerFixture& broker);

}  // namespace vanetest
