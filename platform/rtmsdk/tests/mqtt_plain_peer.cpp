// The benchmarks' reference under the same conditions as our layer: plain
// libmosquitto clients (the same cross-built library, its threaded loop, QoS
// 1, the same topics and texts), run under Wine like the layer's peers.
//   mqtt_plain_peer --echo <user> <token> <app> <channel>
// answers each channel message "ping N" of another member with "pong N";
//   mqtt_plain_peer --fanout <first> <count> <app> <channel>
// runs <count> clients "fan-<i>" (token "tok-fan-<i>") and writes "done <text>
// <qpc>" when all of them have a message.
// Both write "ready" once subscribed, and end on "quit" or the end of stdin.
// The broker comes from VANE_MQTT_BROKER, inherited from the test.
#include <windows.h>

#include <mosquitto.h>

#include <atomic>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex g_outLock;

void Out(const std::string& line)
{
    std::lock_guard<std::mutex> hold(g_outLock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

struct Client {
    mosquitto* mosq = nullptr;
    std::string user;
    std::string channelTopic;  // rtm/<app>/ch/<channel>/msg/
    std::atomic<bool> subscribed{false};
    bool echo = false;
    std::function<void(const std::string&)> onText;
};

void OnConnect(mosquitto* mosq, void* context, int rc)
{
    auto* client = static_cast<Client*>(context);
    if (rc != 0) {
        Out("connect_fail " + std::to_string(rc));
        return;
    }
    mosquitto_subscribe(mosq, nullptr, (client->channelTopic + "+").c_str(), 1);
}

void OnSubscribe(mosquitto*, void* context, int, int, const int*) { static_cast<Client*>(context)->subscribed = true; }

void OnMessage(mosquitto* mosq, void* context, const mosquitto_message* message)
{
    auto* client = static_cast<Client*>(context);
    const std::string topic = message->topic ? message->topic : "";
    // As a member does: the sender from the last level, own messages dropped.
    if (topic == client->channelTopic + client->user || message->retain)
        return;
    const std::string text(static_cast<const char*>(message->payload), static_cast<size_t>(message->payloadlen));
    if (client->echo) {
        if (text.compare(0, 5, "ping ") == 0) {
            const std::string answer = "pong " + text.substr(5);
            mosquitto_publish(mosq, nullptr, (client->channelTopic + client->user).c_str(),
                              static_cast<int>(answer.size()), answer.data(), 1, false);
        }
        return;
    }
    if (client->onText)
        client->onText(text);
}

bool Connect(Client& client, const std::string& host, int port, const std::string& token)
{
    const std::string id = "plain-" + client.user + "-" + std::to_string(GetCurrentProcessId());
    client.mosq = mosquitto_new(id.c_str(), true, &client);
    if (!client.mosq)
        return false;
    mosquitto_int_option(client.mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_int_option(client.mosq, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_callback_set(client.mosq, OnConnect);
    mosquitto_subscribe_callback_set(client.mosq, OnSubscribe);
    mosquitto_message_callback_set(client.mosq, OnMessage);
    mosquitto_username_pw_set(client.mosq, client.user.c_str(), token.c_str());
    return mosquitto_loop_start(client.mosq) == MOSQ_ERR_SUCCESS &&
        mosquitto_connect_async(client.mosq, host.c_str(), port, 10) == MOSQ_ERR_SUCCESS;
}

void Disconnect(Client& client)
{
    if (!client.mosq)
        return;
    mosquitto_disconnect(client.mosq);
    mosquitto_loop_stop(client.mosq, false);
    mosquitto_destroy(client.mosq);
    client.mosq = nullptr;
}

bool Broker(std::string& host, int& port)
{
    const char* value = std::getenv("VANE_MQTT_BROKER");
    const char* colon = value ? std::strrchr(value, ':') : nullptr;
    if (!colon)
        return false;
    host.assign(value, colon);
    port = std::atoi(colon + 1);
    return port > 0;
}

void WaitAll(std::vector<std::unique_ptr<Client>>& clients)
{
    for (bool all = false; !all; Sleep(20)) {
        all = true;
        for (auto& client : clients)
            all = all && client->subscribed;
    }
    Out("ready");
    std::string line;
    while (std::getline(std::cin, line) && line != "quit") {
    }
    for (auto& client : clients)
        Disconnect(*client);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string host;
    int port = 0;
    if (argc != 6 || !Broker(host, port)) {
        std::fprintf(stderr,
                     "usage: mqtt_plain_peer --echo <user> <token> <app> <channel> | "
                     "--fanout <first> <count> <app> <channel>\n");
        return 2;
    }
    mosquitto_lib_init();
    const std::string mode = argv[1];
    const std::string channelTopic = std::string("rtm/") + argv[4] + "/ch/" + argv[5] + "/msg/";
    std::vector<std::unique_ptr<Client>> clients;
    std::mutex lock;
    std::map<std::string, int> counts;
    if (mode == "--echo") {
        clients.emplace_back(new Client());
        clients.back()->user = argv[2];
        clients.back()->channelTopic = channelTopic;
        clients.back()->echo = true;
        if (!Connect(*clients.back(), host, port, argv[3]))
            return 3;
    } else {
        const int first = std::atoi(argv[2]), count = std::atoi(argv[3]);
        for (int i = 0; i < count; ++i) {
            clients.emplace_back(new Client());
            Client& client = *clients.back();
            client.user = "fan-" + std::to_string(first + i);
            client.channelTopic = channelTopic;
            client.onText = [&lock, &counts, count](const std::string& text) {
                std::lock_guard<std::mutex> hold(lock);
                if (++counts[text] == count) {
                    LARGE_INTEGER now;
                    QueryPerformanceCounter(&now);
                    Out("done " + text + " " + std::to_string(now.QuadPart));
                }
            };
            if (!Connect(client, host, port, "tok-" + client.user))
                return 3;
        }
    }
    WaitAll(clients);
    mosquitto_lib_cleanup();
    return 0;
}
