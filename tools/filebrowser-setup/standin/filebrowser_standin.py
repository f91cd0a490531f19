#!/usr/bin/python3 -IS
"""Stand-in of the web file browser, placed as "filebrowser.bin" in tests.

It keeps the command-line contract the configurator relies on and records
every call: its argument vector (without the program) as one JSON array per
line in the file named by FB_STANDIN_LOG, and what the serving browser lives
through as JSON objects ({"event": "serving"}, {"event": "SIGTERM"},
{"event": "ended"}).

  -d DB                             serve until SIGTERM
  config set -d DB [-r ROOT] [--branding.name N] [--branding.files F]
                   [--branding.disableExternal]
  config export FILE -d DB / config import FILE -d DB
  users export FILE -d DB  / users import FILE -d DB
  rules ls -d DB                    "Global Rules:" and one "(i) ..." line a rule
  rules rm I --index I -d DB        removes global rule I; the others shift down
  rules add PATH -d DB [-r] [-a]    appends a rule (regex, allow)

The database named by -d is a JSON file. Account records carry password
hashes only; a users file with anything else is refused. Nothing an account
holds is ever printed.

Knobs (environment):
  FB_STANDIN_FAIL=key,...     these commands exit 1 ("config set --branding.name",
                              "config set -r", "rules ls", "rules rm", "rules add",
                              "config import", "users import", "config export",
                              "users export", "serve", ...)
  FB_STANDIN_HANG=key,...     these commands never end
  FB_STANDIN_CUT=key,...      these exports write half their file, then exit 1
  FB_STANDIN_IGNORE_TERM=1    the serving browser ignores SIGTERM
  FB_STANDIN_END_AFTER=S      the serving browser ends by itself after S seconds
  FB_STANDIN_GARBAGE=1        every command prints garbage on both outputs
  FB_STANDIN_LS_BEFORE=TEXT   printed before the rule listing
"""
import json
import os
import re
import signal
import sys
import time

HASH = re.compile(r"^\$2[aby]\$\d\d\$[./A-Za-z0-9]{53}$")


def log(entry):
    path = os.environ.get("FB_STANDIN_LOG")
    if not path:
        return
    fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)
    try:
        os.write(fd, (json.dumps(entry) + "\n").encode())
    finally:
        os.close(fd)


def knob_keys(name):
    return {k.strip() for k in os.environ.get(name, "").split(",") if k.strip()}


def fail(message):
    sys.stderr.write("Error: " + message + "\n")
    sys.exit(1)


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def save(path, data):
    temp = path + ".standin-tmp"
    with open(temp, "w", encoding="utf-8") as f:
        json.dump(data, f, indent=1, sort_keys=True)
        f.flush()
        os.fsync(f.fileno())
    os.replace(temp, path)


def export(path, data, key):
    if key in knob_keys("FB_STANDIN_CUT"):
        text = json.dumps(data, indent=1, sort_keys=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text[:len(text) // 2])
        fail("export cut off")
    save(path, data)


def load_db(path, create):
    if os.path.exists(path):
        try:
            db = load(path)
        except (OSError, ValueError):
            fail("database unreadable")
        if not isinstance(db, dict):
            fail("database unreadable")
        return db
    if not create:
        fail("no database")
    return {"config": {}, "rules": [], "users": []}


def take_db(args):
    if "-d" not in args:
        fail("no database named")
    i = args.index("-d")
    if i + 1 >= len(args):
        fail("no database named")
    db = args[i + 1]
    return db, args[:i] + args[i + 2:]


def option_value(args, name):
    if name not in args:
        return None
    i = args.index(name)
    if i + 1 >= len(args):
        fail(name + " needs a value")
    return args[i + 1]


def valid_users(users):
    if not isinstance(users, list):
        return False
    for user in users:
        if not isinstance(user, dict) or not isinstance(user.get("username"), str):
            return False
        if not isinstance(user.get("password"), str) or not HASH.match(user["password"]):
            return False
    return True


def serve(db_path):
    if not os.path.exists(db_path):
        fail("no database")
    state = {"term": False}
    ignore = os.environ.get("FB_STANDIN_IGNORE_TERM") == "1"

    def on_term(_sig, _frame):
        log({"event": "SIGTERM"})
        if not ignore:
            state["term"] = True

    signal.signal(signal.SIGTERM, on_term)
    log({"event": "serving"})
    end_after = os.environ.get("FB_STANDIN_END_AFTER")
    deadline = time.monotonic() + float(end_after) if end_after else None
    while not state["term"]:
        if deadline is not None and time.monotonic() >= deadline:
            break
        time.sleep(0.01)
    log({"event": "ended"})
    sys.exit(0)


def command_keys(args):
    """The knob keys a call answers to."""
    words = [a for a in args if not a.startswith("-")]
    if not words:
        return ["serve"]
    key = " ".join(words[:2])
    keys = [key]
    if key == "config set":
        keys += ["config set " + a for a in args if a.startswith("-") and a != "-d"]
    return keys


def main():
    args = sys.argv[1:]
    log(args)
    keys = command_keys(args)
    if os.environ.get("FB_STANDIN_GARBAGE") == "1":
        junk = b"\x00\xff\xfe(\x1b[2J garbage (\n((((\nGlobal Rules\n" + b"x" * 5000 + b"\n"
        sys.stdout.buffer.write(junk)
        sys.stdout.flush()
        sys.stderr.buffer.write(junk)
        sys.stderr.flush()
    if knob_keys("FB_STANDIN_HANG") & set(keys):
        while True:
            time.sleep(1)
    if knob_keys("FB_STANDIN_FAIL") & set(keys):
        fail("failing on purpose: " + keys[0])

    db_path, rest = take_db(args)
    if not rest:
        serve(db_path)
    group, verb, rest = (rest + ["", ""])[0], (rest + ["", ""])[1], rest[2:]

    if (group, verb) == ("config", "set"):
        db = load_db(db_path, create=False)
        config = db.setdefault("config", {})
        branding = config.setdefault("branding", {})
        root = option_value(rest, "-r")
        if root is not None:
            config["root"] = root
        name = option_value(rest, "--branding.name")
        if name is not None:
            branding["name"] = name
        files = option_value(rest, "--branding.files")
        if files is not None:
            branding["files"] = files
        if "--branding.disableExternal" in rest:
            branding["disableExternal"] = True
        save(db_path, db)
    elif (group, verb) == ("config", "export"):
        db = load_db(db_path, create=False)
        export(rest[0], {"config": db.get("config", {}), "rules": db.get("rules", [])}, "config export")
    elif (group, verb) == ("config", "import"):
        try:
            data = load(rest[0])
        except (OSError, ValueError, IndexError):
            fail("cannot read the configuration file")
        if not isinstance(data, dict) or not isinstance(data.get("config"), dict) \
                or not isinstance(data.get("rules"), list):
            fail("not a configuration file")
        db = load_db(db_path, create=True)
        db["config"], db["rules"] = data["config"], data["rules"]
        save(db_path, db)
    elif (group, verb) == ("users", "export"):
        db = load_db(db_path, create=False)
        export(rest[0], db.get("users", []), "users export")
    elif (group, verb) == ("users", "import"):
        try:
            users = load(rest[0])
        except (OSError, ValueError, IndexError):
            fail("cannot read the users file")
        if not valid_users(users):
            fail("invalid users file")
        db = load_db(db_path, create=True)
        db["users"] = users
        save(db_path, db)
    elif (group, verb) == ("rules", "ls"):
        db = load_db(db_path, create=False)
        sys.stdout.write(os.environ.get("FB_STANDIN_LS_BEFORE", ""))
        lines = ["Global Rules:"]
        for i, rule in enumerate(db.get("rules", [])):
            lines.append("(%d) %s %s: %s" % (i, "allow" if rule.get("allow") else "disallow",
                                             "regex" if rule.get("regex") else "path", rule.get("path")))
        lines += ["", "Users Rules:", ""]
        sys.stdout.write("\n".join(lines) + "\n")
    elif (group, verb) == ("rules", "rm"):
        db = load_db(db_path, create=False)
        index = option_value(rest, "--index")
        try:
            index = int(index if index is not None else rest[0])
        except (ValueError, IndexError):
            fail("no rule index")
        rules = db.get("rules", [])
        if index < 0 or index >= len(rules):
            fail("no rule %d" % index)
        del rules[index]
        save(db_path, db)
    elif (group, verb) == ("rules", "add"):
        db = load_db(db_path, create=False)
        if not rest or rest[0].startswith("-"):
            fail("no rule path")
        db.setdefault("rules", []).append({"path": rest[0], "regex": "-r" in rest, "allow": "-a" in rest})
        save(db_path, db)
    else:
        fail("unknown command")
    sys.exit(0)


if __name__ == "__main__":
    main()
