"""The host's token issuing: admits an account and opens a session for it.

A session is a refresh-token row of the account; it is live until its expiry, which every
new access token restarts; opening a new session removes the account's expired ones. Each
access token is random (``secrets``); the session cache holds, for the session's lifetime:

- ``token:hashed:<hash>``: the access token (the hash is the SHA-256 hex digest of it);
- ``<access token>``: the access-token record, JSON with ``rt`` (the refresh token),
  ``chgids`` (the channel groups granted, ``"*"`` for all) and
  ``chgids_fixeds_not_granted`` (fixed groups the account's own packages lack).

Settings:

- ``SESSION_LIFETIME``: seconds an access token and its session live; 14400 by default.
"""

import hashlib
import json
import secrets
from datetime import datetime, timedelta
from typing import Any

from vantix.qel.aaa import broker
from vantix.qel.aaa.config import Config
from vantix.qel.aaa.database import Account, Channel, RefreshToken
from vantix.qel.aaa.exceptions import HTTPTooManySessionsError, HTTPUserBlockedError
from vantix.qel.aaa.package import DefaultSubscriptionRepository, SubscriptionRepository

DEFAULT_SESSION_LIFETIME = 14400


def _lifetime() -> int:
    return int(Config.get("SESSION_LIFETIME", DEFAULT_SESSION_LIFETIME))


def _now() -> datetime:
    return datetime.now().replace(microsecond=0)


def _live_sessions(DB: Any, account: Account, now: datetime, besides: str | None = None) -> int:
    query = DB.on("RefreshToken").query.filter(
        RefreshToken.acc_id == account.id, RefreshToken.expires_at > now
    )
    if besides is not None:
        query = query.filter(RefreshToken.token != besides)
    return query.count()


def _admit(DB: Any, account: Account | None, now: datetime, besides: str | None = None) -> None:
    if account is None:
        raise ValueError("Account not found")
    if account.blocked:
        raise HTTPUserBlockedError()
    limit = account.max_sessions
    if limit is not None and _live_sessions(DB, account, now, besides) >= limit:
        raise HTTPTooManySessionsError()


def _grants(DB: Any, account: Account) -> tuple[list[str], list[str]]:
    subscriptions = SubscriptionRepository(DB)
    own = subscriptions.find_by_account(account.id)
    defaults = DefaultSubscriptionRepository(DB).all()
    if any(subscription.type == "full" for subscription in own + defaults):
        return ["*"], []
    granted = subscriptions.channel_groups(own + defaults)
    own_groups = set(subscriptions.channel_groups(own))
    fixed = DB.on("Channel").query.filter(Channel.fixed.is_(True)).order_by(Channel.gid).all()
    withheld = [channel.gid for channel in fixed if channel.gid not in own_groups]
    return granted, withheld


def _issue(DB: Any, account: Account, session_row: RefreshToken, lifetime: int) -> dict:
    granted, withheld = _grants(DB, account)
    token = secrets.token_urlsafe(32)
    hashed = hashlib.sha256(token.encode()).hexdigest()
    record = {"rt": session_row.token, "chgids": granted, "chgids_fixeds_not_granted": withheld}
    cache = broker.Broker.L8
    cache.set(f"token:hashed:{hashed}", token, ex=lifetime)
    cache.set(token, json.dumps(record), ex=lifetime)
    return {
        "token": token,
        "access_token_hashed": hashed,
        "plain_parpass": account.parpass or "",
        "lifetime": lifetime,
    }


class Auth:
    @staticmethod
    def auth_account(DB: Any, account: Account | None) -> dict:
        """Opens a new session for the account, removing its expired ones: ``{"status": 200,
        "data": {token, access_token_hashed, plain_parpass, lifetime}}``. HTTPUserBlockedError
        for a blocked account, HTTPTooManySessionsError when it holds its limit of live
        sessions."""
        now = _now()
        _admit(DB, account, now)
        lifetime = _lifetime()
        DB.on("RefreshToken").query.filter(
            RefreshToken.acc_id == account.id, RefreshToken.expires_at <= now
        ).delete()
        row = RefreshToken(
            token=secrets.token_urlsafe(32),
            acc_id=account.id,
            created_at=now,
            expires_at=now + timedelta(seconds=lifetime),
        )
        session = DB.session
        session.add(row)
        session.commit()
        return {"status": 200, "data": _issue(DB, account, row, lifetime)}

    @staticmethod
    def gen_access_token(DB: Any, row: RefreshToken) -> dict:
        """A new access token for the session `row`, whose expiry restarts: ``{token,
        access_token_hashed, plain_parpass, lifetime}``. Raises as `auth_account` does."""
        now = _now()
        account = row.account
        _admit(DB, account, now, besides=row.token)
        lifetime = _lifetime()
        row.expires_at = now + timedelta(seconds=lifetime)
        DB.session.commit()
        return _issue(DB, account, row, lifetime)
