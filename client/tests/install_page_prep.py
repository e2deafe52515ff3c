"""Serves the software-installation page over HTTPS for the installer dialog's
test: the client web API fixture's installation page on a server with a
certificate of the run's test CA, and a deploy.ini whose web API base and
bridge origin are that server (by the name "localhost"). The test writes the
case file (install_case.json) and reads the page's reports
(install_report.jsonl) in the fixture folder."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "fixtures"))
from client_api import ClientApiFixture, add_install_page, https_context  # noqa: E402


def prepare(fixture_dir):
    case = os.path.join(fixture_dir, "install_case.json")
    report = os.path.join(fixture_dir, "install_report.jsonl")
    open(report, "ab").close()
    api = ClientApiFixture(os.path.join(fixture_dir, "requests.log"), os.path.join(fixture_dir, "seen.jsonl"), {},
                           ssl_context=https_context(fixture_dir), lifetime_s=290)
    add_install_page(api.http, case, report)
    api.start()
    with open(os.path.join(fixture_dir, "deploy.ini"), "w") as f:
        f.write("[classroom]\nweb_api_base=%s\n[browser]\nbridge_origins=%s\n" % (api.base(), api.base()))
    return {"BASE": api.base(), "_state": api}


def cleanup(state):
    if state:
        state.stop()
