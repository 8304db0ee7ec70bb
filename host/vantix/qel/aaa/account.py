"""The host's account store."""

from typing import Any

from vantix.qel.aaa.database import Account
from vantix.qel.aaa.package import DefaultSubscriptionRepository, SubscriptionRepository


class AccountRepository:
    """Accounts through a database handle."""

    def __init__(self, DB: Any) -> None:
        self.DB = DB

    def find_by_id(self, acc_id: Any) -> Account | None:
        return self.DB.on("Account").query.get(acc_id)

    def find_by_device_id(self, device_id: Any) -> Account | None:
        """The account the device belongs to, or None."""
        link = self.DB.on("AccountDevice").query.get(device_id)
        if link is None:
            return None
        return self.find_by_id(link.acc_id)


class AccountService:
    """Account use cases over the account and package stores."""

    def __init__(
        self,
        account_repository: AccountRepository,
        subscription_repository: SubscriptionRepository,
        default_subscription_repository: DefaultSubscriptionRepository,
    ) -> None:
        self.account_repository = account_repository
        self.subscription_repository = subscription_repository
        self.default_subscription_repository = default_subscription_repository

    def find_account_by_device_id(self, device_id: Any) -> Account | None:
        """The account that owns the device, or None when it has none."""
        return self.account_repository.find_by_device_id(device_id)
