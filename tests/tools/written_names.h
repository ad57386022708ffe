// A small extract of names as people write them, for the disc builder's and the
// geocoder's tests.
#pragma once

namespace testing_support {

// Names as people write them: houses of "Edmund-Hofbauer-Straße" beside the road
// signed "Edmund-Hofbauerstraße"; houses naming the town "Krems" and "Krems an der
// Donau"; houses naming "Bindlach", a town the map has no place of, around the
// village Gemein; a fuel station with a shop, nearer a service road than the road its
// address names; a bar; and an address node whose id doubled would pass 2^63.
inline constexpr char kWrittenNames[] = R"(<?xml version='1.0' encoding='UTF-8'?>
<osm version="0.6">
  <node id="1" lat="48.4000" lon="15.6000"><tag k="place" v="town"/><tag k="name" v="Krems an der Donau"/></node>
  <node id="2" lat="48.4500" lon="15.6000"><tag k="place" v="village"/><tag k="name" v="Gemein"/></node>
  <node id="301" lat="48.4000" lon="15.6000"/><node id="302" lat="48.4000" lon="15.6040"/>
  <node id="311" lat="48.4010" lon="15.6000"/><node id="312" lat="48.4010" lon="15.6040"/>
  <node id="321" lat="48.4500" lon="15.6000"/><node id="322" lat="48.4500" lon="15.6040"/>
  <node id="331" lat="48.4020" lon="15.6000"/><node id="332" lat="48.4020" lon="15.6040"/>
  <node id="341" lat="48.40285" lon="15.6010"/><node id="342" lat="48.40285" lon="15.6030"/>
  <node id="350" lat="48.4030" lon="15.6020"><tag k="amenity" v="fuel"/><tag k="shop" v="yes"/><tag k="name" v="Aral Autohof"/><tag k="addr:street" v="An der Autobahn"/><tag k="addr:housenumber" v="1"/></node>
  <node id="351" lat="48.4005" lon="15.6010"><tag k="amenity" v="bar"/><tag k="name" v="Hemingway"/></node>
  <node id="361" lat="48.4002" lon="15.6010"><tag k="addr:housenumber" v="1"/><tag k="addr:street" v="Edmund-Hofbauer-Straße"/><tag k="addr:city" v="Krems"/></node>
  <node id="362" lat="48.4002" lon="15.6020"><tag k="addr:housenumber" v="3"/><tag k="addr:street" v="Edmund-Hofbauer-Straße"/><tag k="addr:city" v="Krems"/></node>
  <node id="363" lat="48.4012" lon="15.6010"><tag k="addr:housenumber" v="10"/><tag k="addr:street" v="Pointgasse"/><tag k="addr:city" v="Krems an der Donau"/></node>
  <node id="364" lat="48.4012" lon="15.6020"><tag k="addr:housenumber" v="12"/><tag k="addr:street" v="Pointgasse"/><tag k="addr:city" v="Krems an der Donau"/></node>
  <node id="365" lat="48.4502" lon="15.6010"><tag k="addr:housenumber" v="1"/><tag k="addr:street" v="Hauptstraße"/><tag k="addr:city" v="Bindlach"/></node>
  <node id="4611686018427387904" lat="48.4012" lon="15.6030"><tag k="addr:housenumber" v="14"/><tag k="addr:street" v="Pointgasse"/><tag k="addr:city" v="Krems"/></node>
  <way id="300"><nd ref="301"/><nd ref="302"/><tag k="highway" v="residential"/><tag k="name" v="Edmund-Hofbauerstraße"/></way>
  <way id="305"><nd ref="301"/><nd ref="311"/><nd ref="331"/><tag k="highway" v="residential"/></way>
  <way id="310"><nd ref="311"/><nd ref="312"/><tag k="highway" v="residential"/><tag k="name" v="Pointgasse"/></way>
  <way id="320"><nd ref="321"/><nd ref="322"/><tag k="highway" v="residential"/><tag k="name" v="Hauptstraße"/></way>
  <way id="330"><nd ref="331"/><nd ref="332"/><tag k="highway" v="tertiary"/><tag k="name" v="An der Autobahn"/></way>
  <way id="340"><nd ref="341"/><nd ref="342"/><tag k="highway" v="service"/></way>
</osm>
)";

}  // namespace testing_support
