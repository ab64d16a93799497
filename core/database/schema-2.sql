-- SPDX-License-Identifier: Apache-2.0
-- Version 2 of Vardo's tables, over version 1 (schema.sql) and keeping every row: what each
-- bench's stations are doing now, and devices counted by the hour for the line's page. Run
-- once by the database's owner, with "vardo-burn --database URL --init-database", or with
-- "psql -f schema-2.sql" after schema.sql.
BEGIN;

-- Benches of version 1 may go on inserting devices meanwhile: they wait for the upgrade, so
-- that no device is left out of the counts made below.
LOCK TABLE devices IN SHARE ROW EXCLUSIVE MODE;

-- Fails, and so undoes the whole file, unless the tables are at version 1.
UPDATE vardo_schema SET version = 2 WHERE version = 1;
SELECT 1 / count(*) FROM vardo_schema WHERE version = 2;

-- One row a station of a bench, as the bench last reported it (about once a second while it
-- changes, and every few seconds while it does not). `reported` is the server's clock, so
-- that benches whose clocks differ are judged alike.
CREATE TABLE station_states (
    bench text NOT NULL,
    station text NOT NULL,
    adapter text NOT NULL,
    -- idle, waiting, burning, done, timed_out, error, port_gone, port_busy, ledger_wait
    state text NOT NULL,
    block integer NOT NULL,
    blocks integer NOT NULL,
    message text NOT NULL,
    done integer NOT NULL,
    last_duration_s numeric(12, 3),
    last_resends integer,
    reported timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (bench, station)
);

-- Devices counted by hour (in UTC, whatever a session's time zone), bench, station and
-- result, kept by every insert into devices, so that a month's yield reads hours, not
-- devices. Each bench counts in rows of its own: benches never wait on each other for them.
CREATE TABLE devices_hourly (
    hour timestamptz NOT NULL,
    bench text NOT NULL,
    station text NOT NULL,
    result text NOT NULL,
    devices bigint NOT NULL,
    duration_s numeric(18, 3) NOT NULL,
    resends bigint NOT NULL,
    PRIMARY KEY (hour, bench, station, result)
);

-- The same by bench alone, for the line's plot: a month reads 720 hours a bench.
CREATE TABLE line_hourly (
    hour timestamptz NOT NULL,
    bench text NOT NULL,
    result text NOT NULL,
    devices bigint NOT NULL,
    PRIMARY KEY (hour, bench, result)
);

INSERT INTO devices_hourly
SELECT date_trunc('hour', started, 'UTC'), bench, station, result, count(*), sum(duration_s),
       sum(resends)
FROM devices GROUP BY 1, 2, 3, 4;
INSERT INTO line_hourly
SELECT hour, bench, result, sum(devices) FROM devices_hourly GROUP BY 1, 2, 3;

-- As its owner: a bench may insert devices without any right on devices_hourly.
CREATE FUNCTION devices_hourly_count() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
BEGIN
    INSERT INTO devices_hourly AS h
    VALUES (date_trunc('hour', NEW.started, 'UTC'), NEW.bench, NEW.station, NEW.result, 1,
            NEW.duration_s, NEW.resends)
    ON CONFLICT (hour, bench, station, result) DO UPDATE
    SET devices = h.devices + 1, duration_s = h.duration_s + EXCLUDED.duration_s,
        resends = h.resends + EXCLUDED.resends;
    INSERT INTO line_hourly AS l
    VALUES (date_trunc('hour', NEW.started, 'UTC'), NEW.bench, NEW.result, 1)
    ON CONFLICT (hour, bench, result) DO UPDATE SET devices = l.devices + 1;
    RETURN NULL;
END
$$;

CREATE TRIGGER devices_hourly_count AFTER INSERT ON devices
FOR EACH ROW EXECUTE FUNCTION devices_hourly_count();

-- The line's page looks devices up by time across benches, by image, and by any field's
-- value whatever the field's name (jsonb_ops indexes values under any key).
CREATE INDEX devices_started ON devices (started);
CREATE INDEX devices_image ON devices (image_sha256, started);
CREATE INDEX devices_values ON devices USING gin (fields);
-- Failures are few: the failures of a month are read from this index alone.
CREATE INDEX devices_failed ON devices (started) INCLUDE (result, message)
WHERE result <> 'done';

COMMIT;
