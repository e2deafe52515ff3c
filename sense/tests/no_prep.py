"""An empty fixture folder for tests that make their own files."""


def prepare(fixture_dir):
    return {}
