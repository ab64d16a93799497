-- SPDX-License-Identifier: Apache-2.0
-- Vardo's tables for a line of benches, version 1: every device's record, and the ledger that
-- issues each identity value once for the whole line. Run once by the database's owner,
-- either with "vardo-burn --database URL --init-database" (which runs schema-2.sql after it)
-- or with "psql -f schema.sql -f schema-2.sql".
BEGIN;

CREATE TABLE vardo_schema (
    version integer NOT NULL
);
INSERT INTO vardo_schema (version) VALUES (1);

-- One row a device, as the bench's record file has it; the bench made record_id when it
-- wrote the row locally, so a row delivered twice is taken once.
CREATE TABLE devices (
    record_id uuid PRIMARY KEY,
    bench text NOT NULL,
    started timestamptz NOT NULL,
    ended timestamptz NOT NULL,
    station text NOT NULL,
    adapter text NOT NULL,
    result text NOT NULL,
    flow integer NOT NULL,
    image text NOT NULL,
    image_bytes bigint NOT NULL,
    image_sha256 text NOT NULL,
    blocks integer NOT NULL,
    frames_sent integer NOT NULL,
    resends integer NOT NULL,
    duration_s numeric(12, 3) NOT NULL,
    message text NOT NULL,
    device_sha256 text NOT NULL,
    -- the device's identity, field by field, as the record shows it: {"serial": "1042"}
    fields jsonb NOT NULL DEFAULT '{}',
    delivered timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX devices_bench_started ON devices (bench, started);
CREATE INDEX devices_fields ON devices USING gin (fields jsonb_path_ops);

-- One row a field; a bench drawing values holds its row, so draws follow one another.
CREATE TABLE ledger_fields (
    field text PRIMARY KEY
);

-- Every value ever drawn, by the bench that drew it. "leased": the bench holds it, and the
-- devices table tells whether a device got it; "unused": given back, never drawn again.
CREATE TABLE ledger_values (
    field text NOT NULL REFERENCES ledger_fields (field),
    value numeric(20, 0) NOT NULL,
    text text NOT NULL,
    bench text NOT NULL,
    state text NOT NULL CHECK (state IN ('leased', 'unused')),
    leased timestamptz NOT NULL DEFAULT now(),
    returned timestamptz,
    PRIMARY KEY (field, value)
);

COMMIT;
