"""The host's package store: which subscriptions an account has."""

from typing import Any

from vantix.qel.aaa.database import (
    AccountSubscription,
    DefaultSubscription,
    Subscription,
    SubscriptionChannel,
)


class SubscriptionRepository:
    """The subscriptions that accounts hold, through a database handle."""

    def __init__(self, DB: Any) -> None:
        self.DB = DB

    def find_by_account(self, acc_id: int) -> list[Subscription]:
        """The account's own subscriptions, by id."""
        return (
            self.DB.on("Subscription")
            .query.join(AccountSubscription, AccountSubscription.sub_id == Subscription.id)
            .filter(AccountSubscription.acc_id == acc_id)
            .order_by(Subscription.id)
            .all()
        )

    def channel_groups(self, subscriptions: list[Subscription]) -> list[str]:
        """The channel groups of the subscriptions, each once, in subscription order."""
        ids = [subscription.id for subscription in subscriptions]
        if not ids:
            return []
        rows = (
            self.DB.on("SubscriptionChannel")
            .query.filter(SubscriptionChannel.sub_id.in_(ids))
            .order_by(SubscriptionChannel.sub_id, SubscriptionChannel.ch_gid)
            .all()
        )
        return list(dict.fromkeys(row.ch_gid for row in rows))


class DefaultSubscriptionRepository:
    """The subscriptions every account of the organisation has."""

    def __init__(self, DB: Any) -> None:
        self.DB = DB

    def all(self) -> list[Subscription]:
        return (
            self.DB.on("Subscription")
            .query.join(DefaultSubscription, DefaultSubscription.sub_id == Subscription.id)
            .order_by(Subscription.id)
            .all()
        )
