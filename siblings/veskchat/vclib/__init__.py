"""Shared pieces of the veskchat sibling tools (chat, vault, publishing, exchange)."""
