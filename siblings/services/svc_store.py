"""SQLite state for one service: one connection, one process-wide lock, one transaction per write.

Every read and write goes through the lock, so concurrent requests are serialised and a write
is applied completely or not at all (BEGIN IMMEDIATE ... COMMIT, rolled back on any error).
"""

import contextlib
import os
import sqlite3
import threading
import time


def now_ms():
    return int(time.time() * 1000)


class Store:
    def __init__(self, state_dir, file_name, schema):
        os.makedirs(state_dir, exist_ok=True)
        self.path = os.path.join(state_dir, file_name)
        self.created = not os.path.exists(self.path)
        self._lock = threading.RLock()
        self._conn = sqlite3.connect(self.path, check_same_thread=False, isolation_level=None)
        self._conn.row_factory = sqlite3.Row
        self._conn.execute("PRAGMA journal_mode=WAL")
        self._conn.execute("PRAGMA foreign_keys=ON")
        with self.tx() as c:
            c.executescript_in_tx(schema)

    @contextlib.contextmanager
    def tx(self):
        """A write transaction; yields a cursor-like helper."""
        with self._lock:
            self._conn.execute("BEGIN IMMEDIATE")
            try:
                yield _Conn(self._conn)
            except BaseException:
                self._conn.execute("ROLLBACK")
                raise
            else:
                self._conn.execute("COMMIT")

    @contextlib.contextmanager
    def read(self):
        with self._lock:
            yield _Conn(self._conn)

    def close(self):
        with self._lock:
            self._conn.close()


class _Conn:
    def __init__(self, conn):
        self._conn = conn

    def executescript_in_tx(self, script):
        for statement in script.split(";"):
            if statement.strip():
                self._conn.execute(statement)

    def run(self, sql, args=()):
        return self._conn.execute(sql, args)

    def one(self, sql, args=()):
        row = self._conn.execute(sql, args).fetchone()
        return dict(row) if row is not None else None

    def all(self, sql, args=()):
        return [dict(r) for r in self._conn.execute(sql, args).fetchall()]

    def scalar(self, sql, args=()):
        row = self._conn.execute(sql, args).fetchone()
        return row[0] if row is not None else None
