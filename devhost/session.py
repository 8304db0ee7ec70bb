"""python -m devhost.session [--settings FILE] USERNAME [EMAIL]

Opens a session for a subscriber of the development host's database, as a set-top box's
admission does: creates the account when it is missing (with EMAIL as its address), lets
the host's Auth issue an access token and prints it. The access token is what the mail
resources take as `t`. Needs the session cache (SESSION_CACHE_URL, a local redis-server).
"""

import argparse

from devhost.app import DEFAULTS
from vantix.qel.aaa import database
from vantix.qel.aaa.auth import Auth
from vantix.qel.aaa.config import Config


def main() -> None:
    parser = argparse.ArgumentParser(prog="devhost.session", description=__doc__)
    parser.add_argument("--settings", default=str(DEFAULTS), help="TOML settings file")
    parser.add_argument("username")
    parser.add_argument("email", nargs="?")
    arguments = parser.parse_args()

    Config.load_file(arguments.settings)
    DB = database.DB
    account = DB.on("Account").query.filter_by(username=arguments.username).first()
    if account is None:
        account = DB.Account(
            username=arguments.username, name=arguments.username, email=arguments.email
        )
        DB.session.add(account)
        DB.session.commit()
    print(Auth.auth_account(DB, account)["data"]["token"])


if __name__ == "__main__":
    main()
