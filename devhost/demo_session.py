"""Sessions for the development host's mail resources: POST /demo/session with `username`
and optionally `email` (JSON or form) opens a session for that subscriber of the host's
database as a set-top box's admission does: it creates the account when it is missing, lets
the host's Auth issue an access token and answers it as `t`, the argument the mail resources
take. The development host only: a real host admits boxes, not user names."""

from flask import Blueprint, jsonify

from devhost.fields import request_fields
from vantix.qel.aaa import database
from vantix.qel.aaa.auth import Auth

blueprint = Blueprint("demo_session", __name__)


@blueprint.post("/demo/session")
def open_session():
    fields = request_fields()
    username, email = fields.get("username"), fields.get("email")
    if not isinstance(username, str) or not username:
        return jsonify(status="400", message="username is required"), 400
    DB = database.DB
    account = DB.on("Account").query.filter_by(username=username).first()
    if account is None:
        account = DB.Account(username=username, name=username, email=email)
        DB.session.add(account)
        DB.session.commit()
    return jsonify(t=Auth.auth_account(DB, account)["data"]["token"])
