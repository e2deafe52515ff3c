// A link sink that records what the broker tells a plain MQTT client, one
// line each ("connack <code>", "msg <topic> <payload>", "suback <mid>",
// "puback <mid>"), and a link as the broker fixture's control identity, the
// only one that may write a client's control topic (faults, qualities).
#pragma once

#include <string>

#include "platform/mqttlink/mqtt_link.h"
#include "tests/support/broker.h"
#include "tests/support/line_log.h"

namespace vanetest {

class CMqttSinkRecorder : public IMqttLinkSink {
public:
    void OnLinkConnected(int code) override { lines.Add("connack " + std::to_string(code)); }
    void OnLinkDisconnected(bool) override {}
    void OnLinkMessage(const std::string& topic, const std::string& payload, bool) override
    {
        lines.Add("msg " + topic + " " + payload);
    }
    void OnLinkSubscribed(int mid, bool) override { lines.Add("suback " + std::to_string(mid)); }
    void OnLinkPublished(int mid) override { lines.Add("puback " + std::to_string(mid)); }
    CLineLog lines;
};

class CBrokerControl {
public:
    CBrokerControl() : m_link(&sink) {}
    ~CBrokerControl() { Close(); }
    // Connects to `broker` as its control identity under `clientId`; true
    // once the broker accepted it (within `timeoutMs`).
    bool Open(const BrokerFixture& broker, const std::string& clientId, unsigned timeoutMs)
    {
        MqttLinkOptions options;
        options.host = "127.0.0.1";
        options.port = broker.port;
        options.clientId = clientId;
        options.username = broker.controlUser;
        options.password = broker.controlPassword;
        return m_link.Open(options) && sink.lines.WaitFor("connack 0", timeoutMs) >= 0;
    }
    // Publishes `json` on `topic` (QoS 1, not retained).
    bool Send(const std::string& topic, const std::string& json)
    {
        return m_link.Publish(topic, json, 1, false, nullptr);
    }
    void Close() { m_link.Close(); }

    CMqttSinkRecorder sink;

private:
    CMqttLink m_link;
};

}  // namespace vanetest
